// The developer side of one vault: its service tokens, webhooks and access
// log as the core last listed them, and the commands that change them. Each
// operation is one core command, followed where needed by a reload of its
// list; failures become one sentence in problem (or the test's result).
// Main thread only; one per vault settings sheet.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tb::app {

class AppModel;
struct AppError;

// Optional dates read as invalid QDateTimes in QML.
class ServiceToken {
    Q_GADGET
    QML_VALUE_TYPE(serviceToken)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QDateTime createdAt READ createdAtValue)
    Q_PROPERTY(QDateTime expiresAt READ expiresAtValue)
    Q_PROPERTY(QDateTime lastUsedAt READ lastUsedAtValue)

public:
    QString id;
    QString name;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> expiresAt;  // none: never expires
    std::optional<QDateTime> lastUsedAt;

    static ServiceToken read(const QJsonObject& o);
    QDateTime createdAtValue() const { return createdAt.value_or(QDateTime()); }
    QDateTime expiresAtValue() const { return expiresAt.value_or(QDateTime()); }
    QDateTime lastUsedAtValue() const { return lastUsedAt.value_or(QDateTime()); }
    bool operator==(const ServiceToken&) const = default;
};

class Webhook {
    Q_GADGET
    QML_VALUE_TYPE(webhook)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QDateTime lastDeliveryAt READ lastDeliveryAtValue)
    // -1 when none was reported.
    Q_PROPERTY(int lastStatus READ lastStatusValue)
    Q_PROPERTY(QString lastError READ lastErrorText)

public:
    QString id;
    QString label;
    QString url;
    std::optional<QDateTime> lastDeliveryAt;
    std::optional<qint64> lastStatus;
    std::optional<QString> lastError;  // never empty

    static Webhook read(const QJsonObject& o);
    QDateTime lastDeliveryAtValue() const { return lastDeliveryAt.value_or(QDateTime()); }
    int lastStatusValue() const { return lastStatus ? int(*lastStatus) : -1; }
    QString lastErrorText() const { return lastError.value_or(QString()); }
    bool operator==(const Webhook&) const = default;
};

class AccessEvent {
    Q_GADGET
    QML_VALUE_TYPE(accessEvent)
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QDateTime at READ atValue)
    Q_PROPERTY(QString action MEMBER action)
    Q_PROPERTY(QString token READ tokenText)
    Q_PROPERTY(QString ip READ ipText)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString symbol READ symbol)
    Q_PROPERTY(QString detail READ detail)
    // The date as the log shows it, empty when undated.
    Q_PROPERTY(QString when READ when)

public:
    // Fresh on every reading: two readings of one entry are unequal.
    QUuid id = QUuid::createUuid();
    std::optional<QDateTime> at;
    QString action;
    std::optional<QString> token;
    std::optional<QString> ip;

    static AccessEvent read(const QJsonObject& o);
    QDateTime atValue() const { return at.value_or(QDateTime()); }
    QString tokenText() const { return token.value_or(QString()); }
    QString ipText() const { return ip.value_or(QString()); }
    // What the action code means to the user; codes compare exactly.
    QString title() const;
    QString symbol() const;
    // The quoted token name, then the address, joined by " · ".
    QString detail() const;
    QString when() const;
    bool operator==(const AccessEvent&) const = default;
};

// What a test delivery tells: the sentence and whether it arrived.
class WebhookTest {
    Q_GADGET
    QML_VALUE_TYPE(webhookTest)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool ok MEMBER ok)

public:
    QString text;
    bool ok = false;
    bool operator==(const WebhookTest&) const = default;
};

// The host of an address as its text spells it (case and percent-encoding
// kept), when the text reads as an address with a host; else the whole text.
QString host_as_written(const QString& text);

class VaultDeveloper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Whose workspace words the failures; may stay unset.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // Set once; later changes are ignored.
    Q_PROPERTY(QString vaultID READ vaultID WRITE setVaultID NOTIFY vaultIDChanged)
    Q_PROPERTY(QVariantList tokens READ tokenList NOTIFY tokensChanged)
    Q_PROPERTY(QVariantList webhooks READ webhookList NOTIFY webhooksChanged)
    Q_PROPERTY(QVariantList events READ eventList NOTIFY eventsChanged)
    Q_PROPERTY(bool tokensLoaded READ tokensLoaded NOTIFY tokensLoadedChanged)
    Q_PROPERTY(bool webhooksLoaded READ webhooksLoaded NOTIFY webhooksLoadedChanged)
    Q_PROPERTY(bool eventsLoaded READ eventsLoaded NOTIFY eventsLoadedChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)

public:
    explicit VaultDeveloper(QObject* parent = nullptr);
    VaultDeveloper(QString vaultID, AppModel* model, QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    const QString& vaultID() const { return vaultID_; }
    void setVaultID(const QString& vaultID);

    // Newest first, undated last.
    const QList<ServiceToken>& tokens() const { return tokens_; }
    // In the core's order.
    const QList<Webhook>& webhooks() const { return webhooks_; }
    // Newest first, undated last.
    const QList<AccessEvent>& events() const { return events_; }
    QVariantList tokenList() const;
    QVariantList webhookList() const;
    QVariantList eventList() const;
    // Once true, true for good.
    bool tokensLoaded() const { return tokensLoaded_; }
    bool webhooksLoaded() const { return webhooksLoaded_; }
    bool eventsLoaded() const { return eventsLoaded_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }
    // What the pages may do besides the operations: clear it.
    Q_INVOKABLE void clearProblem();
    // The activity page came on screen: clears problem, then loads the log.
    Q_INVOKABLE void showEvents();

    // Loads never clear problem; a failed one leaves the list and its flag.
    QCoro::Task<> loadTokens();
    // A quiet load drops its failure.
    QCoro::Task<> loadWebhooks(bool quiet);
    QCoro::Task<> loadEvents();
    // The changing operations clear problem first and return only after
    // the reload. The new token's text, or none.
    QCoro::Task<std::optional<QString>> createToken(QString name, std::optional<int> days);
    QCoro::Task<> revoke(ServiceToken token);
    // The signing secret, empty when the reply has none; none on failure.
    QCoro::Task<std::optional<QString>> createWebhook(QString url, QString label);
    QCoro::Task<> deleteWebhook(Webhook webhook);
    // A failure is the result, never problem.
    QCoro::Task<WebhookTest> test(Webhook webhook);

signals:
    void modelChanged();
    void vaultIDChanged();
    void tokensChanged();
    void webhooksChanged();
    void eventsChanged();
    void tokensLoadedChanged();
    void webhooksLoadedChanged();
    void eventsLoadedChanged();
    void problemChanged();

private:
    QString explain(const AppError& error) const;
    // The reply's value; none after a failure (problem unless quiet) or
    // when the model is gone by the reply.
    QCoro::Task<std::optional<QJsonValue>> send(QString method, QJsonObject params, bool quiet = false);
    void setProblem(std::optional<QString> problem);
    QJsonObject inVault(QJsonObject params = {}) const;

    QPointer<AppModel> model_;
    QString vaultID_;
    bool vaultSet_ = false;
    QList<ServiceToken> tokens_;
    QList<Webhook> webhooks_;
    QList<AccessEvent> events_;
    bool tokensLoaded_ = false;
    bool webhooksLoaded_ = false;
    bool eventsLoaded_ = false;
    std::optional<QString> problem_;
};

}  // namespace tb::app
