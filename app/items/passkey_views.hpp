// A stored passkey's row and page: the row's second line, the page's
// rows and dialog texts, and the page's state, the delete confirmation
// and the deletion, after which the page is told whatever the outcome.
// Main thread only.
#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "records.hpp"

namespace tb::app {

class AppModel;

namespace passkey_text {

// The user name and "Created <day>", those present, joined by " · ".
QString subtitle(const Passkey& passkey);

struct Row {
    QString label;
    QString value;
    // Empty: no link.
    QString link;

    bool operator==(const Row&) const = default;
};
// "Website", "User Name", "Display Name" and "Created", those that apply.
QList<Row> rows(const Passkey& passkey);

QString deleteTitle(const QString& site);
QString deleteMessage(const QString& site);

}  // namespace passkey_text

// The texts for QML.
class PasskeyText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit PasskeyText(QObject* parent = nullptr) : QObject(parent) {}
    // Empty for anything but a Passkey.
    Q_INVOKABLE QString subtitle(const QVariant& passkey) const;
};

class PasskeyDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // A Passkey; anything else reads as an empty one.
    Q_PROPERTY(QVariant passkey READ passkeyValue WRITE setPasskeyValue NOTIFY passkeyChanged)
    Q_PROPERTY(QString site READ site NOTIFY passkeyChanged)
    // [{label, value, link}].
    Q_PROPERTY(QVariantList rows READ rowList NOTIFY passkeyChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY passkeyChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY passkeyChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete NOTIFY confirmDeleteChanged)

public:
    explicit PasskeyDetailModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    const Passkey& passkey() const { return passkey_; }
    QVariant passkeyValue() const { return QVariant::fromValue(passkey_); }
    void setPasskeyValue(const QVariant& passkey);
    const QString& site() const { return passkey_.site; }
    QVariantList rowList() const;
    QString deleteTitle() const { return passkey_text::deleteTitle(passkey_.site); }
    QString deleteMessage() const { return passkey_text::deleteMessage(passkey_.site); }
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmDelete(bool on);

    // The dialog's "Delete Passkey": closes the dialog, awaits the model's
    // deletion, then signals deleted, failed or not.
    Q_INVOKABLE void remove();
    QCoro::Task<> deletePasskey();

signals:
    void modelChanged();
    void passkeyChanged();
    void confirmDeleteChanged();
    void deleted();

private:
    QPointer<AppModel> model_;
    Passkey passkey_;
    bool confirmDelete_ = false;
};

}  // namespace tb::app
