// Cloud agents: the account's waiting and answered agent requests with the
// long poll that announces new ones, the hand-over fields the approval
// sheets meet through, and the commands the views send about them. Also the
// desktop notifications of new requests. Main thread only; every stored
// property notifies only a change.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>

#include "app_error.hpp"
#include "shared.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;
class Notifier;
class Presence;

// A request waiting for the user's answer.
struct CloudAgentRequest {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString client MEMBER client)
    Q_PROPERTY(QString clientName MEMBER clientName)
    Q_PROPERTY(QString machine READ machineText)
    Q_PROPERTY(QString country READ countryText)
    Q_PROPERTY(QString city READ cityText)
    Q_PROPERTY(QString vaultHint READ vaultHintText)
    Q_PROPERTY(bool needsNumber MEMBER needsNumber)
    Q_PROPERTY(QDateTime createdAt MEMBER createdAt)
    Q_PROPERTY(QDateTime expiresAt MEMBER expiresAt)

public:
    QString id;
    QString client;
    QString clientName;
    std::optional<QString> machine;
    std::optional<QString> country;
    std::optional<QString> city;
    std::optional<QString> vaultHint;
    bool needsNumber = false;
    QDateTime createdAt;
    QDateTime expiresAt;

    QString machineText() const { return machine.value_or(QString()); }
    QString countryText() const { return country.value_or(QString()); }
    QString cityText() const { return city.value_or(QString()); }
    QString vaultHintText() const { return vaultHint.value_or(QString()); }
    bool operator==(const CloudAgentRequest&) const = default;

    // None without a non-empty text "id"; missing dates count from now.
    static std::optional<CloudAgentRequest> read(const QJsonObject& o, const QDateTime& now);
};

// An answered request, for the Recent list.
struct CloudAgentAnswer {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString clientName MEMBER clientName)
    Q_PROPERTY(QString machine READ machineText)
    Q_PROPERTY(QString country READ countryText)
    Q_PROPERTY(QString city READ cityText)
    Q_PROPERTY(QString vault READ vaultText)
    Q_PROPERTY(QStringList keys MEMBER keys)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QDateTime until READ untilDate)
    Q_PROPERTY(QDateTime answeredAt READ answeredDate)
    Q_PROPERTY(QString device READ deviceText)
    Q_PROPERTY(bool active MEMBER active)

public:
    QString id;
    QString clientName;
    std::optional<QString> machine;
    std::optional<QString> country;
    std::optional<QString> city;
    std::optional<QString> vault;
    QStringList keys;
    QString status;
    std::optional<QDateTime> until;
    std::optional<QDateTime> answeredAt;
    std::optional<QString> device;
    bool active = false;

    QString machineText() const { return machine.value_or(QString()); }
    QString countryText() const { return country.value_or(QString()); }
    QString cityText() const { return city.value_or(QString()); }
    QString vaultText() const { return vault.value_or(QString()); }
    QDateTime untilDate() const { return until.value_or(QDateTime()); }
    QDateTime answeredDate() const { return answeredAt.value_or(QDateTime()); }
    QString deviceText() const { return device.value_or(QString()); }
    bool operator==(const CloudAgentAnswer&) const = default;

    static std::optional<CloudAgentAnswer> read(const QJsonObject& o);
};

// The account's agent address and what an agent's machine is set up with.
struct CloudAgentSetup {
    Q_GADGET
    Q_PROPERTY(QString address MEMBER address)
    Q_PROPERTY(QString script MEMBER script)
    Q_PROPERTY(QString domain MEMBER domain)
    Q_PROPERTY(QString env MEMBER env)

public:
    QString address;
    QString script;
    QString domain;
    QString env;
    bool operator==(const CloudAgentSetup&) const = default;

    // None unless "address" is a text and "setup" an object.
    static std::optional<CloudAgentSetup> read(const QJsonObject& reply);
};

class CloudAgents : public QObject, public Shared<CloudAgents> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList pending READ pendingList NOTIFY pendingChanged)
    Q_PROPERTY(QVariantList recent READ recentList NOTIFY recentChanged)
    Q_PROPERTY(QVariant setup READ setupValue NOTIFY setupChanged)
    Q_PROPERTY(QVariant presenting READ presentingValue NOTIFY presentingChanged)
    Q_PROPERTY(QVariant reviewing READ reviewingValue NOTIFY reviewingChanged)
    Q_PROPERTY(QString tapped READ tappedText NOTIFY tappedChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    // The ids of the waiting requests, as of the last change of pending.
    Q_PROPERTY(QStringList waitingIds READ waitingIds NOTIFY pendingChanged)

public:
    using Request = CloudAgentRequest;
    using Answered = CloudAgentAnswer;
    using Setup = CloudAgentSetup;

    // The poll's wait when it cannot ask, or asking failed.
    static constexpr std::chrono::seconds pause{15};
    // A request without an end of its own expires this long after it was read.
    static constexpr std::chrono::seconds default_life{600};

    explicit CloudAgents(QObject* parent) : QObject(parent) {}
    // The QML singleton's factory; create() below would hide it.
    using Shared<CloudAgents>::create;

    // The application model whose phase, clock and activity count, and the
    // check of the person at the computer; unbound, the shared model, and
    // without a check the system's. A bound model that is gone stops
    // everything.
    void bind(AppModel* model, Presence* presence);
    AppModel* model() const;

    // Whether the application is the active one.
    std::function<bool()> inFront = [] { return true; };
    // Posts a desktop notification of the request.
    std::function<void(const Request&)> notify = [](const Request&) {};
    // Runs after the first load of the set-up information.
    std::function<void()> onSetUp = [] {};

    const QList<Request>& pending() const { return pending_; }
    const QList<Answered>& recent() const { return recent_; }
    const std::optional<Setup>& setup() const { return setup_; }
    const std::optional<Request>& presenting() const { return presenting_; }
    const std::optional<Request>& reviewing() const { return reviewing_; }
    const std::optional<QString>& tapped() const { return tapped_; }
    const std::optional<QString>& notice() const { return notice_; }
    const QSet<QString>& shown() const { return shown_; }
    qint64 since() const { return since_; }
    // The pending requests that have not expired by the bound clock.
    QList<Request> waiting() const;
    QStringList waitingIds() const;
    // The bound model's wall time.
    QDateTime now() const;

    void setPending(QList<Request> pending);
    void setRecent(QList<Answered> recent);
    void setPresenting(std::optional<Request> request);
    void setReviewing(std::optional<Request> request);
    void setTapped(std::optional<QString> id);
    void setNotice(std::optional<QString> text);

    QVariantList pendingList() const;
    QVariantList recentList() const;
    QVariant setupValue() const;
    QVariant presentingValue() const;
    QVariant reviewingValue() const;
    QString tappedText() const { return tapped_.value_or(QString()); }
    QString noticeText() const { return notice_.value_or(QString()); }

    // For the views: the banner's Review, the closing of either sheet, the
    // alert's OK, the watcher's one load and its handling of a click.
    Q_INVOKABLE void present(const QVariant& request);
    Q_INVOKABLE void closePresenting() { setPresenting(std::nullopt); }
    Q_INVOKABLE void closeReviewing() { setReviewing(std::nullopt); }
    Q_INVOKABLE void closeNotice() { setNotice(std::nullopt); }
    Q_INVOKABLE void load();
    // Takes the clicked id, if any, and opens it.
    Q_INVOKABLE void openTapped();

    // The long poll; returns once cancel is set (noticed before each
    // round and after every pause and reply) or the model is gone.
    QCoro::Task<> watch(CancelToken cancel);
    // "agent_requests", only while unlocked; a failure changes nothing.
    QCoro::Task<> refresh();
    // Shows a clicked request over the main window, or a notice that it
    // is gone.
    QCoro::Task<> open(QString id);

    // The throwing commands change nothing and refresh nothing when the
    // command fails.
    // True when the number matched; else the core turned the request down.
    QCoro::Task<Expected<bool>> checkNumber(QString id, QString number);
    // keys: none for the whole vault. The grant's end.
    QCoro::Task<Expected<std::optional<QDateTime>>> approve(QString id, QString vault,
                                                           std::optional<QStringList> keys, int hours);
    QCoro::Task<Expected<void>> deny(QString id);
    QCoro::Task<Expected<void>> loadSetup();
    QCoro::Task<Expected<void>> rotateAddress();
    QCoro::Task<Expected<Request>> claim(QString code);
    QCoro::Task<Expected<void>> revoke(QString id);
    // False on cancel, failure or when nobody can be asked.
    QCoro::Task<bool> confirmOwner(QString reason);

    // "Berlin · Germany": the city, then the region's name in the
    // program's language (language: a tag such as "en" or "zh-Hant").
    static std::optional<QString> place(const std::optional<QString>& city, const std::optional<QString>& country);
    static std::optional<QString> place(const std::optional<QString>& city, const std::optional<QString>& country,
                                        const QString& language);
    static QString explain(const AppError& error);
    // A vault name with a word "prod", "production", "live" or "prd",
    // words split at anything but letters and numbers, case ignored.
    static bool isProduction(const QString& vaultName);
    // A text that still holds something once blanks and tabs are trimmed,
    // kept as received.
    static std::optional<QString> text(const QJsonValue& value);
    // An internet date-time, its fraction of a second dropped.
    static std::optional<QDateTime> date(const QJsonValue& value);

signals:
    void pendingChanged();
    void recentChanged();
    void setupChanged();
    void presentingChanged();
    void reviewingChanged();
    void tappedChanged();
    void noticeChanged();

private:
    void setSetup(std::optional<Setup> setup);
    QList<Request> requests(const QJsonValue& list) const;
    QCoro::Task<> rest(CancelToken cancel);
    QCoro::Task<Expected<void>> address(QString method, bool first);

    bool bound_ = false;
    QPointer<AppModel> model_;
    QPointer<Presence> presence_;
    QList<Request> pending_;
    QList<Answered> recent_;
    std::optional<Setup> setup_;
    std::optional<Request> presenting_;
    std::optional<Request> reviewing_;
    std::optional<QString> tapped_;
    std::optional<QString> notice_;
    QSet<QString> shown_;
    qint64 since_ = 0;
};

// Ties the cloud-agent model to the running program: runs its poll,
// tells it whether the program is in front and posts a desktop
// notification of each new request while it is not; a click on one
// brings the main window forward and hands the request on.
class CloudAgentNotifications : public QObject, public Shared<CloudAgentNotifications> {
    Q_OBJECT

public:
    static inline const QString prefix = QStringLiteral("agent-request-");

    explicit CloudAgentNotifications(QObject* parent) : QObject(parent) {}
    // Ends the poll at its next check.
    ~CloudAgentNotifications() override;

    // The model and notifier used; unbound, the shared model and the
    // session bus's notification service. Before start() only.
    void bind(CloudAgents* agents, Notifier* notifier);

    // The first call sets the model's hooks and starts its poll; later
    // calls do nothing.
    void start();
    bool started() const { return watcher_.has_value(); }

    // The notification of request, its click coming back here.
    QCoro::Task<> post(CloudAgentRequest request);
    // A click on a posted notification.
    void clicked(const QVariantMap& userInfo);

    static QString title(const QString& clientName);
    static QString body();

signals:
    // The first start() has set the hooks and started the poll.
    void begun();

private:
    CloudAgents& agents() const;
    Notifier& notifier() const;

    QPointer<CloudAgents> agents_;
    Notifier* notifier_ = nullptr;
    CancelToken stop_;
    std::optional<QCoro::Task<>> watcher_;
};

}  // namespace tb::app
