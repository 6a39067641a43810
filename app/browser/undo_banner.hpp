// The undo banner's logic: the deletion the model offers back, its text,
// and Undo, which restores it and selects the item again. While an offer
// shows, the banner is registered for Ctrl+Z; each new offer makes it the
// newest there. Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "model_records.hpp"

namespace tb::app {

class AppModel;

class UndoBannerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY offerChanged)
    // The offer's id: a new one is a new capsule; "" for none.
    Q_PROPERTY(QString offerID READ offerID NOTIFY offerChanged)
    // "Deleted “<name>”".
    Q_PROPERTY(QString text READ text NOTIFY offerChanged)

public:
    explicit UndoBannerModel(QObject* parent = nullptr);
    ~UndoBannerModel() override;

    QObject* modelObject() const;
    void setModel(QObject* model);
    bool shown() const;
    QString offerID() const;
    QString text() const;
    // The name a deletion shows: the record's "name" text, else empty.
    static QString name(const UndoDelete& offer);

    // The Undo button and Ctrl+Z: restores the offer shown, if any.
    Q_INVOKABLE void undo();
    QCoro::Task<> undo(UndoDelete offer);

signals:
    void modelChanged();
    void offerChanged();

private:
    void follow();

    QPointer<AppModel> model_;
    QMetaObject::Connection offers_;
    std::optional<UndoDelete> shown_;
};

}  // namespace tb::app
