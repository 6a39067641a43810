// The webhooks page's state: its rows with their delivery lines, the one
// test delivery running and the last result, the creation sheet (label,
// URL, busy), the deletion awaiting its confirmation, and a new signing
// secret while its one-time sheet is open. The secret lives nowhere else
// here and is wiped when the sheet closes. Main thread only; one per page.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

#include "shown_once.hpp"
#include "vault_developer.hpp"

namespace tb::app {

class AppModel;

class WebhooksPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The clock and the clipboard.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::VaultDeveloper* developer READ developer WRITE setDeveloper NOTIFY developerChanged)
    // Each a map: "id", "name", "host" (empty without a label), "status"
    // and "delivery" ("none", "failed" or "delivered").
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool creating READ creating WRITE setCreating NOTIFY creatingChanged)
    // The webhook asked about, or null; set null to close.
    Q_PROPERTY(QVariant deleting READ deletingValue WRITE setDeletingValue NOTIFY deletingChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY deletingChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY deletingChanged)
    Q_PROPERTY(bool hasShown READ hasShown NOTIFY shownChanged)
    Q_PROPERTY(QString shown READ shownText NOTIFY shownChanged)
    // The id of the webhook whose test runs, empty when none does.
    Q_PROPERTY(QString testing READ testingText NOTIFY testingChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY resultChanged)
    Q_PROPERTY(bool resultOk READ resultOk NOTIFY resultChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY urlChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)

public:
    static constexpr auto hand_off = ShownOnce::hand_off;

    enum class Delivery { none, failed, delivered };
    struct Status {
        QString text;
        Delivery delivery;
    };

    explicit WebhooksPage(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    VaultDeveloper* developer() const { return developer_; }
    void setDeveloper(VaultDeveloper* developer);
    const QVariantList& rows() const { return rows_; }
    bool creating() const { return creating_; }
    // Opening starts the sheet anew: empty label and URL.
    void setCreating(bool creating);
    const std::optional<Webhook>& deleting() const { return deleting_; }
    QVariant deletingValue() const;
    void setDeletingValue(const QVariant& value);
    QString deleteTitle() const;
    QString deleteMessage() const;
    const std::optional<QString>& shown() const { return shown_.value(); }
    bool hasShown() const { return shown_.has(); }
    QString shownText() const { return shown_.text(); }
    const std::optional<QString>& testing() const { return testing_; }
    QString testingText() const { return testing_.value_or(QString()); }
    const std::optional<WebhookTest>& result() const { return result_; }
    bool hasResult() const { return result_.has_value(); }
    QString resultText() const { return result_ ? result_->text : QString(); }
    bool resultOk() const { return result_ && result_->ok; }
    const QString& label() const { return label_; }
    void setLabel(const QString& label);
    const QString& url() const { return url_; }
    void setUrl(const QString& url);
    bool busy() const { return busy_; }
    bool valid() const { return valid(url_); }
    bool canAdd() const { return valid() && !busy_; }

    // The typed address, blanks trimmed, reads strictly as an http or
    // https address with a host.
    static bool valid(const QString& typed);
    // The trimmed label, else the host of the trimmed address.
    static QString nameToSend(const QString& label, const QString& url);
    static Status status(const Webhook& webhook);

    // The page came on screen.
    Q_INVOKABLE void appear();
    // The creation sheet came on screen.
    Q_INVOKABLE void sheetAppeared();
    // A row's "Send Test"; nothing while any test runs.
    Q_INVOKABLE void sendTest(const QString& id);
    // A row's "Delete…".
    Q_INVOKABLE void askDelete(const QString& id);
    // "Delete Webhook", for the webhook the dialog was shown for.
    Q_INVOKABLE void confirmDelete();
    // "Add".
    Q_INVOKABLE void add();
    // The one-time sheet's Copy, and its closing however it closed.
    Q_INVOKABLE void copyShown();
    Q_INVOKABLE void forgetShown();

    QCoro::Task<> submit();
    // A new signing secret: the sheet closes, and after the hand-off pause
    // the one-time sheet opens with it.
    QCoro::Task<> done(QString secret);

signals:
    void modelChanged();
    void developerChanged();
    void rowsChanged();
    void creatingChanged();
    void deletingChanged();
    void shownChanged();
    void testingChanged();
    void resultChanged();
    void labelChanged();
    void urlChanged();
    void busyChanged();
    void canAddChanged();

private:
    std::optional<Webhook> find(const QString& id) const;
    QCoro::Task<> runTest(Webhook webhook);
    void updateRows();
    void setBusy(bool busy);
    void setDeleting(std::optional<Webhook> webhook);
    void setShown(std::optional<QString> shown);
    void setTesting(std::optional<QString> id);
    void setResult(std::optional<WebhookTest> result);

    QPointer<AppModel> model_;
    QPointer<VaultDeveloper> developer_;
    QMetaObject::Connection webhooks_;
    QVariantList rows_;
    bool creating_ = false;
    std::optional<Webhook> deleting_;
    ShownOnce shown_;
    std::optional<QString> testing_;
    std::optional<WebhookTest> result_;
    QString label_;
    QString url_;
    bool busy_ = false;
};

}  // namespace tb::app
