// The members page of one workspace: its team as the core lists it, the
// invitations an admin sent and the people waiting for confirmation, the
// one runner of its team commands, leaving and deleting. Derived values
// follow the app model's workspaces, vaults and account. Main thread only;
// one per page.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "records.hpp"
#include "team_page_policy.hpp"
#include "team_records.hpp"

namespace tb::app {

class AppModel;
struct AppError;

class TeamDetail : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(QString teamID READ teamID WRITE setTeamID NOTIFY teamIDChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY noticeChanged)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY emailChanged)
    Q_PROPERTY(QString role READ role WRITE setInviteRole NOTIFY roleChanged)
    // The person being confirmed (a map with "id", "email", "safety"), or
    // null; only clearing comes from QML, asking goes through askConfirm.
    Q_PROPERTY(QVariant confirming READ confirmingValue WRITE setConfirmingValue NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmingChanged)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY confirmingChanged)
    // The owner's safety number while this account has not confirmed it:
    // nothing is shared into the workspace from here until it has.
    Q_PROPERTY(bool ownerUnconfirmed READ ownerUnconfirmed NOTIFY teamChanged)
    Q_PROPERTY(QString ownerSafety READ ownerSafety NOTIFY teamChanged)
    Q_PROPERTY(bool confirmingOwner READ confirmingOwner WRITE setConfirmingOwner NOTIFY confirmingOwnerChanged)
    Q_PROPERTY(QString ownerMessage READ ownerMessage NOTIFY teamChanged)
    Q_PROPERTY(bool namingVault READ namingVault WRITE setNamingVault NOTIFY namingVaultChanged)
    Q_PROPERTY(QString vaultName READ vaultName WRITE setVaultName NOTIFY vaultNameChanged)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY renamingChanged)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY newNameChanged)
    Q_PROPERTY(bool confirmLeave READ confirmLeave WRITE setConfirmLeave NOTIFY confirmLeaveChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete NOTIFY confirmDeleteChanged)
    // Each a map with "email", "detail" and "inviteID", in list order.
    Q_PROPERTY(QVariantList invitedRows READ invitedRows NOTIFY invitedChanged)
    // Each a map with "email", in list order.
    Q_PROPERTY(QVariantList waitingRows READ waitingRows NOTIFY waitingChanged)
    // Derived from the model and the loaded team; one signal for them all.
    Q_PROPERTY(bool hasWorkspace READ hasWorkspace NOTIFY pageChanged)
    Q_PROPERTY(bool isTeam READ isTeam NOTIFY pageChanged)
    Q_PROPERTY(bool hasShown READ hasShown NOTIFY pageChanged)
    Q_PROPERTY(QString title READ title NOTIFY pageChanged)
    Q_PROPERTY(QString ownerEmail READ ownerEmail NOTIFY pageChanged)
    Q_PROPERTY(QVariantMap controls READ controlsMap NOTIFY pageChanged)
    Q_PROPERTY(bool vaultsShown READ vaultsShown NOTIFY pageChanged)
    Q_PROPERTY(QStringList vaultNames READ vaultNames NOTIFY pageChanged)
    // Each a map with "id" and "name".
    Q_PROPERTY(QVariantList moveCandidates READ moveCandidatesList NOTIFY pageChanged)
    // Each a map with "id", "role", "line", "detail", "menu", "roleItems"
    // and "removal".
    Q_PROPERTY(QVariantList memberRows READ memberRows NOTIFY membersChanged)
    Q_PROPERTY(QString leaveButton READ leaveButton NOTIFY pageChanged)
    Q_PROPERTY(QString leaveTitle READ leaveTitle NOTIFY pageChanged)
    Q_PROPERTY(QString leaveAction READ leaveAction NOTIFY pageChanged)

public:
    using Waiting = TeamWaiting;

    explicit TeamDetail(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    const QString& teamID() const { return teamID_; }
    void setTeamID(QString id);

    const std::optional<Team>& team() const { return team_; }
    const QList<QJsonObject>& invited() const { return invited_; }
    const QList<QJsonObject>& waiting() const { return waiting_; }
    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }
    const std::optional<QString>& notice() const { return notice_; }
    QString noticeText() const { return notice_.value_or(QString()); }
    bool hasNotice() const { return notice_.has_value(); }
    const QString& email() const { return email_; }
    void setEmail(QString email);
    bool canSend() const { return email_.contains(u'@'); }
    const QString& role() const { return role_; }
    void setInviteRole(QString role);
    const std::optional<Waiting>& confirming() const { return confirming_; }
    QVariant confirmingValue() const;
    void setConfirmingValue(const QVariant& value);
    QString confirmTitle() const;
    QString confirmMessage() const;
    bool ownerUnconfirmed() const { return team_ && !team_->confirmed; }
    QString ownerSafety() const { return ownerUnconfirmed() ? team_->ownerSafety : QString(); }
    bool confirmingOwner() const { return confirmingOwner_; }
    void setConfirmingOwner(bool on);
    QString ownerMessage() const;
    bool namingVault() const { return namingVault_; }
    void setNamingVault(bool on);
    const QString& vaultName() const { return vaultName_; }
    void setVaultName(QString name);
    bool renaming() const { return renaming_; }
    void setRenaming(bool on);
    const QString& newName() const { return newName_; }
    void setNewName(QString name);
    bool confirmLeave() const { return confirmLeave_; }
    void setConfirmLeave(bool on);
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmDelete(bool on);
    QVariantList invitedRows() const;
    QVariantList waitingRows() const;

    const std::optional<Workspace>& workspace() const { return page_.workspace; }
    bool hasWorkspace() const { return page_.workspace.has_value(); }
    bool isTeam() const { return page_.isTeam; }
    const std::optional<Team>& shown() const { return page_.shown; }
    bool hasShown() const { return page_.shown.has_value(); }
    const QString& title() const { return page_.title; }
    QString ownerEmail() const;
    const TeamPagePolicy::Controls& controls() const { return page_.controls; }
    QVariantMap controlsMap() const;
    bool vaultsShown() const { return page_.vaultsShown; }
    QStringList vaultNames() const { return page_.shown ? page_.shown->vaults : QStringList(); }
    const QList<Vault>& moveCandidates() const { return page_.candidates; }
    QVariantList moveCandidatesList() const;
    const QVariantList& memberRows() const { return memberRows_; }
    QString leaveButton() const;
    QString leaveTitle() const;
    QString leaveAction() const;

    QCoro::Task<> load();
    // Sends one team command for this workspace; done is the notice after
    // a success.
    QCoro::Task<> run(QString command, QJsonObject args, std::optional<QString> done);
    QCoro::Task<> leave(bool remove);
    void show(const AppError& error);

    // The page's commands.
    QCoro::Task<> confirm(Waiting person);
    QCoro::Task<> confirmOwner(QString safety);
    QCoro::Task<> createVault();
    QCoro::Task<> rename();
    QCoro::Task<> setRole(QString userID, QString role);
    QCoro::Task<> removeMember(QString userID);
    QCoro::Task<> cancelInvite(int position);
    QCoro::Task<> sendInvite();
    QCoro::Task<> moveVault(Vault vault);
    // "Try Again": a reload with sync, then load; not busy.
    QCoro::Task<> retry();

    // The same, started from QML on the next turn.
    Q_INVOKABLE void startLoad();
    Q_INVOKABLE void askConfirm(int position);
    Q_INVOKABLE void startConfirm();
    Q_INVOKABLE void startConfirmOwner();
    Q_INVOKABLE void askVaultName();
    Q_INVOKABLE void startCreateVault();
    Q_INVOKABLE void askNewName();
    Q_INVOKABLE void startRename();
    Q_INVOKABLE void startSetRole(const QString& userID, const QString& role);
    Q_INVOKABLE void startRemoveMember(const QString& userID);
    Q_INVOKABLE void startCancelInvite(int position);
    Q_INVOKABLE void startSendInvite();
    Q_INVOKABLE void startMoveVault(const QString& vaultID);
    Q_INVOKABLE void startLeave(bool remove);
    Q_INVOKABLE void startRetry();
    Q_INVOKABLE static QString roleName(const QString& code) { return Team::roleName(code); }
    // An invitation row's report: a text, or null to clear.
    Q_INVOKABLE void report(const QVariant& text);

signals:
    void modelChanged();
    void teamIDChanged();
    void teamChanged();
    void invitedChanged();
    void waitingChanged();
    void loadedChanged();
    void busyChanged();
    void problemChanged();
    void noticeChanged();
    void emailChanged();
    void roleChanged();
    void confirmingChanged();
    void confirmingOwnerChanged();
    void namingVaultChanged();
    void vaultNameChanged();
    void renamingChanged();
    void newNameChanged();
    void confirmLeaveChanged();
    void confirmDeleteChanged();
    void pageChanged();
    // Only when a row changed: a rebuilt row would close its open menu.
    void membersChanged();

private:
    // What the page derives; recomputed on every change of its inputs.
    struct Page {
        std::optional<Workspace> workspace;
        bool isTeam = false;
        std::optional<Team> shown;
        QString title;
        TeamPagePolicy::Controls controls;
        bool vaultsShown = false;
        QList<Vault> candidates;
        bool operator==(const Page&) const = default;
    };
    void derive();
    void setTeam(std::optional<Team> team);
    void setInvited(QList<QJsonObject> invited);
    void setWaiting(QList<QJsonObject> waiting);
    void setLoaded(bool loaded);
    void setBusy(bool busy);
    void setProblem(std::optional<QString> problem);
    void setNotice(std::optional<QString> notice);
    void setConfirming(std::optional<Waiting> person);

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> watched_;
    QString teamID_;
    std::optional<Team> team_;
    QList<QJsonObject> invited_;
    QList<QJsonObject> waiting_;
    bool loaded_ = false;
    std::optional<QString> problem_;
    std::optional<QString> notice_;
    QString email_;
    QString role_ = QStringLiteral("write");
    std::optional<Waiting> confirming_;
    bool confirmingOwner_ = false;
    bool namingVault_ = false;
    QString vaultName_;
    bool renaming_ = false;
    QString newName_;
    bool confirmLeave_ = false;
    bool confirmDelete_ = false;
    bool busy_ = false;
    Page page_;
    QVariantList memberRows_;
};

}  // namespace tb::app
