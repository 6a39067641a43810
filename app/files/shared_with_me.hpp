// The Shared with Me inbox: buckets other accounts offered, read once when
// the sheet appears and again after each acceptance, and accepting one of
// them by its position. Signed out, nothing is sent. Main thread only; one
// per sheet.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tb::app {

class AppModel;
struct AppError;

// One inbox entry as the sheet reads it: a missing key, or one that is not
// a text, reads as "".
struct InboxEntry {
    QString id;
    QString bucketName;
    QString from;
    QString safetyNumber;

    static InboxEntry read(const QJsonObject& o);
};

class SharedWithMeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The application model; its account tells signed in from signed out.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // The sheet is on screen: the inbox is read the first time.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    // Each a map with "bucketName", "from", "safetyNumber" and "addTitle",
    // in the inbox's order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY itemsChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)

public:
    enum class State { SignedOut, Loading, Empty, Listing };
    Q_ENUM(State)

    explicit SharedWithMeViewModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    State state() const;
    const std::optional<QList<QJsonObject>>& items() const { return items_; }
    QVariantList entries() const;
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }

    // "Add “name”" of the entry at that position.
    Q_INVOKABLE void accept(int position);

    // Nothing when signed out. A failure empties the list and sets
    // problem; a success leaves problem as it was.
    QCoro::Task<> load();
    // Clears problem first; a failure sets it and reloads nothing.
    QCoro::Task<> accept(QJsonObject entry);

signals:
    void modelChanged();
    void shownChanged();
    void stateChanged();
    void itemsChanged();
    void problemChanged();

private:
    bool signedIn() const;
    QString explain(const AppError& error) const;
    void setItems(std::optional<QList<QJsonObject>> items);
    void setProblem(std::optional<QString> problem);

    QPointer<AppModel> model_;
    QMetaObject::Connection account_;
    bool shown_ = false;
    bool loadedOnce_ = false;
    std::optional<QList<QJsonObject>> items_;
    std::optional<QString> problem_;
};

}  // namespace tb::app
