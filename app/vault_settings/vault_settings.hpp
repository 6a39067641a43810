// The settings sheet of one vault: the vault as the model lists it, who may
// rename and delete it, the developer pages' blocker and shared developer
// model, the rename and delete commands with their busy state and worded
// failure. Main thread only; one per opening of the sheet.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "app_error.hpp"
#include "records.hpp"
#include "vault_developer.hpp"

namespace tb::app {

class AppModel;
class KeyedTask;

class VaultSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // Told of a deletion with vaultDeleted(id), even after the sheet is gone.
    Q_PROPERTY(QObject* browser READ browser WRITE setBrowser NOTIFY browserChanged)
    Q_PROPERTY(QString vaultID READ vaultID WRITE setVaultID NOTIFY vaultIDChanged)
    Q_PROPERTY(tb::app::VaultDeveloper* developer READ developer CONSTANT)
    Q_PROPERTY(bool found READ found NOTIFY vaultChanged)
    Q_PROPERTY(QString title READ titleText NOTIFY vaultChanged)
    Q_PROPERTY(bool shared READ shared NOTIFY vaultChanged)
    Q_PROPERTY(QString count READ countText NOTIFY vaultChanged)
    Q_PROPERTY(bool canRename READ canRename NOTIFY vaultChanged)
    Q_PROPERTY(bool canDelete READ canDelete NOTIFY vaultChanged)
    Q_PROPERTY(bool tokensCreate READ tokensCreate NOTIFY vaultChanged)
    Q_PROPERTY(bool webhooksCreate READ webhooksCreate NOTIFY vaultChanged)
    Q_PROPERTY(QString nameFooter READ nameFooter NOTIFY vaultChanged)
    Q_PROPERTY(QString workspace READ workspaceText NOTIFY vaultChanged)
    Q_PROPERTY(QString role READ roleText NOTIFY vaultChanged)
    Q_PROPERTY(QString privacy READ privacyText NOTIFY accountChanged)
    // "", "Manage Members" or "Share with Others…".
    Q_PROPERTY(QString teamsLink READ teamsLink NOTIFY vaultChanged)
    Q_PROPERTY(QString sharingFooter READ sharingFooter NOTIFY vaultChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString developerFooter READ developerFooter NOTIFY accountChanged)
    Q_PROPERTY(bool developerBlocked READ developerBlocked NOTIFY accountChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY vaultChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY vaultChanged)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY renamingChanged)
    Q_PROPERTY(QString newName READ newName WRITE setNewName NOTIFY newNameChanged)
    Q_PROPERTY(bool confirmDelete READ confirmDelete WRITE setConfirmDelete NOTIFY confirmDeleteChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)

public:
    explicit VaultSettings(QObject* parent = nullptr);
    ~VaultSettings() override;

    QObject* modelObject() const;
    void setModel(QObject* model);
    QObject* browser() const { return browser_; }
    void setBrowser(QObject* browser);
    const QString& vaultID() const { return vaultID_; }
    // Set once; later changes are ignored.
    void setVaultID(const QString& id);
    VaultDeveloper* developer() const { return developer_; }

    // The first listed vault with the id; none once it is gone.
    std::optional<Vault> vault() const;
    bool found() const { return vault().has_value(); }
    QString titleText() const;
    // The vault belongs to a team.
    bool shared() const;
    QString countText() const;
    bool canRename() const;
    bool canDelete() const;
    bool tokensCreate() const;
    bool webhooksCreate() const;
    QString nameFooter() const;
    QString workspaceText() const;
    QString roleText() const;
    QString privacyText() const;
    QString teamsLink() const;
    QString sharingFooter() const;
    bool signedIn() const;
    std::optional<QString> developerBlocker() const;
    QString developerFooter() const;
    bool developerBlocked() const { return developerBlocker().has_value(); }
    QString deleteTitle() const;
    QString deleteMessage() const;
    bool renaming() const { return renaming_; }
    void setRenaming(bool on);
    const QString& newName() const { return newName_; }
    void setNewName(const QString& name);
    bool confirmDelete() const { return confirmDelete_; }
    void setConfirmDelete(bool on);
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }

    // Whether the user's role in the vault reaches the needed one: "read"
    // 0, "write" 1, "admin" 2; a missing role is "read", an unknown held
    // one 0, an unknown needed one 2; a private vault allows everything.
    static bool can(const Vault& vault, const QString& needed);
    static QString deleteMessage(const Vault& vault);

    // The sheet came on screen; the developer lists load again when the
    // signed-in account changes.
    Q_INVOKABLE void appear();
    // The pencil: the alert starts from the vault's title.
    Q_INVOKABLE void askRename();
    // The alert's Rename with the typed text; nothing when it changes nothing.
    Q_INVOKABLE void rename(const QString& typed);
    // "Delete Vault"; deleted() follows only a success.
    Q_INVOKABLE void deleteVault();
    // "Manage Members" and "Share with Others…": Settings at the teams tab.
    Q_INVOKABLE void openTeams();

signals:
    void modelChanged();
    void browserChanged();
    void vaultIDChanged();
    void vaultChanged();
    void accountChanged();
    void renamingChanged();
    void newNameChanged();
    void confirmDeleteChanged();
    void busyChanged();
    void problemChanged();
    void deleted();
    // The presenter closes the sheet.
    void dismiss();

private:
    // Clears problem, sets busy, runs the command; a failure becomes
    // problem. Whether it worked, also when the sheet is gone by then.
    QCoro::Task<bool> run(std::function<QCoro::Task<Expected<void>>(AppModel&)> command);
    static QCoro::Task<> deletion(QPointer<VaultSettings> self, QPointer<QObject> browser, Vault vault);
    QCoro::Task<> load();
    void setBusy(bool busy);
    void setProblem(std::optional<QString> problem);

    QPointer<AppModel> model_;
    QPointer<QObject> browser_;
    QString vaultID_;
    bool vaultSet_ = false;
    VaultDeveloper* developer_;
    std::unique_ptr<KeyedTask> appearance_;
    bool shown_ = false;
    bool renaming_ = false;
    QString newName_;
    bool confirmDelete_ = false;
    bool busy_ = false;
    std::optional<QString> problem_;
};

}  // namespace tb::app
