// The password-health mark of an item's list row, and the object that keeps
// a row's mark in step with the model's findings.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "records.hpp"

namespace tb::app {
class AppModel;
struct Finding;
}  // namespace tb::app

namespace tb::app::kit {

struct EntryRow {
    // "Expiring" or "Expired" for an ID document due within 90 days;
    // "Leaked", "Weak" or "Reused" for a login by its finding; none else.
    static std::optional<QString> finding(const Entry& entry, const AppModel& model);
    static std::optional<QString> finding(const Entry& entry, const Finding* found);
};

class EntryMark : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::Entry entry READ entry WRITE setEntry NOTIFY entryChanged)
    // Empty: no mark.
    Q_PROPERTY(QString text READ text NOTIFY textChanged)

public:
    explicit EntryMark(QObject* parent = nullptr);

    QObject* model() const;
    void setModel(QObject* model);
    const Entry& entry() const { return entry_; }
    void setEntry(const Entry& entry);
    const QString& text() const { return text_; }

signals:
    void modelChanged();
    void entryChanged();
    void textChanged();

private:
    void update();

    QPointer<AppModel> model_;
    QMetaObject::Connection findings_;
    Entry entry_;
    QString text_;
};

}  // namespace tb::app::kit
