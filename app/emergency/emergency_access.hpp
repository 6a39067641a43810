// The Settings window's emergency tab: the contacts this account named and
// the people who named it, both from one "emergency_list", and the actions
// on them, each a command followed by a reload. Main thread only.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_model.hpp"

namespace tb::app {

class AppModel;
struct AppError;

// One contact as the core sent it; mine for one this account named. Every
// accessor reads raw; a missing or mistyped member counts as absent.
struct EmergencyContact {
    QJsonObject raw;
    bool mine = false;

    QString id() const;
    // The address a row shows: "email" in the first list, "grantor_email"
    // in the second.
    QString name() const;
    QString status() const;
    QString statusText() const;
    bool hasIdentity() const;
    bool sealed() const;
    QString safetyNumber() const;
    // The owner has not confirmed the identity the server gives, or it
    // changed since; only an explicit false counts as unconfirmed.
    bool unconfirmed() const;
    bool identityChanged() const;
    // The note under a row of the first list.
    std::optional<QString> note() const;
    std::optional<QString> approvesAt() const;
    std::optional<QString> lastActive(const QDateTime& now) const;

    // An internet date-time, with or without a fraction of a second.
    static std::optional<QDateTime> date(const QJsonValue& value);
};

class EmergencyAccessViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY modelChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // Before the first list: the progress indicator alone.
    Q_PROPERTY(bool firstLoad READ firstLoad NOTIFY listChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    Q_PROPERTY(bool adding READ adding WRITE setAdding NOTIFY addingChanged)
    // The contact the remove confirmation asks about (a row's map), or null.
    Q_PROPERTY(QVariant removing READ removingValue WRITE setRemovingValue NOTIFY removingChanged)
    Q_PROPERTY(QString removeTitle READ removeTitle NOTIFY removingChanged)
    Q_PROPERTY(QString removeMessage READ removeMessage NOTIFY removingChanged)
    // The contact whose safety number is being confirmed, or null.
    Q_PROPERTY(QVariant confirming READ confirmingValue WRITE setConfirmingValue NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmNumber READ confirmNumber NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY confirmingChanged)
    // Rows as maps: "raw", "mine", "email", "status", and for the first list
    // "note", "waiting", "waitingText", "granted", "safetyNumber",
    // "askConfirm", "changedText"; for the second "lastActive", "ready",
    // "granted".
    Q_PROPERTY(QVariantList trustedRows READ trustedRows NOTIFY listChanged)
    Q_PROPERTY(QVariantList trustedByRows READ trustedByRows NOTIFY listChanged)
    Q_PROPERTY(bool full READ full NOTIFY listChanged)
    Q_PROPERTY(QVariantList waitChoices READ waitChoiceList NOTIFY listChanged)
    Q_PROPERTY(int initialWait READ initialWait NOTIFY listChanged)
    // This account's own safety number ("identity"), empty until known.
    Q_PROPERTY(QString ownSafetyNumber READ ownSafetyNumber NOTIFY ownSafetyNumberChanged)

public:
    explicit EmergencyAccessViewModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    AppModel* model() const { return model_; }
    bool signedIn() const;
    bool loading() const { return loading_; }
    bool firstLoad() const { return loading_ && list_.isEmpty(); }
    const QJsonObject& list() const { return list_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }
    bool adding() const { return adding_; }
    void setAdding(bool on);
    const std::optional<EmergencyContact>& removing() const { return removing_; }
    QVariant removingValue() const;
    void setRemovingValue(const QVariant& value);
    QString removeTitle() const;
    QString removeMessage() const;
    QVariant confirmingValue() const;
    void setConfirmingValue(const QVariant& value);
    QString confirmNumber() const { return confirming_ ? confirming_->safetyNumber() : QString(); }
    QString confirmTitle() const;
    QString confirmMessage() const;
    const QString& ownSafetyNumber() const { return ownNumber_; }

    QList<EmergencyContact> trusted() const;
    QList<EmergencyContact> trustedBy() const;
    QList<int> waitChoices() const;
    QVariantList waitChoiceList() const;
    bool full() const;
    int initialWait() const;
    QVariantList trustedRows() const;
    QVariantList trustedByRows() const;

    // The user's sentence for a failure.
    QString explain(const AppError& error) const;

    QCoro::Task<> load();
    // Sends the command with the contact's id, reloads whatever the
    // outcome, then shows the command's failure. Runs to its end when the
    // tab goes meanwhile.
    static QCoro::Task<> act(QPointer<EmergencyAccessViewModel> tab, QString command, EmergencyContact contact);
    // Hands the granted vault to the emergency window and opens it.
    static void open(const EmergencyContact& contact);

    // The view came on screen: the first load.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void startLoad();
    // row: one of the rows' maps.
    Q_INVOKABLE void startAct(const QString& command, const QVariant& row);
    Q_INVOKABLE void openVault(const QVariant& row);
    Q_INVOKABLE void askRemove(const QVariant& row) { setRemovingValue(row); }
    // The remove confirmation's button.
    Q_INVOKABLE void startRemove();
    Q_INVOKABLE void askConfirm(const QVariant& row) { setConfirmingValue(row); }
    // Sends "emergency_confirm" with the number the dialog shows.
    Q_INVOKABLE void startConfirm();

signals:
    void modelChanged();
    void loadingChanged();
    void listChanged();
    void problemChanged();
    void addingChanged();
    void removingChanged();
    void confirmingChanged();
    void ownSafetyNumberChanged();

private:
    void accountChanged();
    void setLoading(bool loading);
    void setList(QJsonObject list);
    void setProblem(std::optional<QString> problem);
    QCoro::Task<> askOwnNumber(QString account);
    static std::optional<EmergencyContact> contactOf(const QVariant& row);
    static QVariant rowOf(const std::optional<EmergencyContact>& contact);
    // Puts the row's contact (or none) in slot; false when both are none.
    static bool hold(std::optional<EmergencyContact>& slot, const QVariant& row);

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> watched_;
    bool shown_ = false;
    bool loading_ = true;
    QJsonObject list_;
    std::optional<QString> problem_;
    bool adding_ = false;
    std::optional<EmergencyContact> removing_;
    std::optional<EmergencyContact> confirming_;
    QString ownNumber_;
    std::optional<QString> numberFor_;
    // Counts account changes.
    quint64 epoch_ = 0;
};

// The invitation sheet: the address, the days to refuse, one
// "emergency_add" at a time and its failure.
class EmergencyAddSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The tab it reloads after a success and whose model explains failures.
    Q_PROPERTY(QObject* tab READ tabObject WRITE setTabObject NOTIFY tabChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(int wait READ wait WRITE setWait NOTIFY waitChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)

public:
    explicit EmergencyAddSheetModel(QObject* parent = nullptr);

    QObject* tabObject() const { return tab_; }
    void setTabObject(QObject* tab);
    const QString& email() const { return email_; }
    void setEmail(QString email);
    int wait() const { return wait_; }
    void setWait(int days);
    bool busy() const { return busy_; }
    // Not busy, and the address as typed holds an "@".
    bool canAdd() const { return !busy_ && email_.contains(u'@'); }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }

    QCoro::Task<> add();
    Q_INVOKABLE void startAdd();

signals:
    void tabChanged();
    void emailChanged();
    void waitChanged();
    void busyChanged();
    void canAddChanged();
    void problemChanged();
    // The contact was added and the tab reloaded: the sheet closes.
    void finished();

private:
    void setBusy(bool busy);

    QPointer<EmergencyAccessViewModel> tab_;
    QString email_;
    int wait_ = 7;
    bool busy_ = false;
    std::optional<QString> problem_;
};

}  // namespace tb::app
