// What the item detail page shows of one item and the state it keeps: the
// vault being viewed (here) and the vaults the item could join, which
// sections show, the header and footer texts, the four sheet flags and
// the delete prompt, and the two lookups that follow the item's value:
// the password's strength and the SSH key's public facts; and the page's
// actions (item_actions.cpp). One per page; main thread only.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "more_menu.hpp"
#include "records.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;

struct Strength {
    QString label;
    bool weak = false;
    bool operator==(const Strength&) const = default;
};

// The rating of a "password_strength" reply: a reply that is not an
// object reads as {}; weak unless "score" is a number of at least 2; the
// label's words capitalised.
Strength strength_from(const QJsonValue& reply);
// The first record of a "devtools_ssh_keys" reply whose "vault" is the
// stored name of one of the vaults and whose "name" is name; a reply
// that is not a list reads as [].
std::optional<QJsonObject> key_record(const QJsonValue& reply, const QList<Vault>& vaults, const QString& name);

class ItemDetailModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::Entry entry READ entry WRITE setEntry NOTIFY entryChanged)
    // The id of the vault the owner browses; empty when it lists several.
    Q_PROPERTY(QString inVault READ inVault WRITE setInVault NOTIFY inVaultChanged)
    Q_PROPERTY(bool readOnly READ readOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    // The page is on screen: its tasks run.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

    Q_PROPERTY(tb::app::Vault here READ here NOTIFY placeChanged)
    Q_PROPERTY(bool hereShared READ hereShared NOTIFY placeChanged)
    Q_PROPERTY(QVariantList otherVaults READ otherVaultList NOTIFY placeChanged)
    Q_PROPERTY(QString name READ name NOTIFY entryChanged)
    Q_PROPERTY(QString kindLabel READ kindLabel NOTIFY entryChanged)

    Q_PROPERTY(bool showsReference READ showsReference NOTIFY sectionsChanged)
    Q_PROPERTY(bool showsWebsite READ showsWebsite NOTIFY sectionsChanged)
    Q_PROPERTY(bool showsFields READ showsFields NOTIFY sectionsChanged)
    Q_PROPERTY(bool showsNotes READ showsNotes NOTIFY sectionsChanged)

    // "Last edited …", or empty.
    Q_PROPERTY(QString lastEdited READ lastEdited NOTIFY footerChanged)
    // The count the earlier-versions button offers; 0: no button.
    Q_PROPERTY(int earlierVersions READ earlierVersions NOTIFY footerChanged)
    Q_PROPERTY(QString earlierVersionsLabel READ earlierVersionsLabel NOTIFY footerChanged)

    Q_PROPERTY(bool history READ history WRITE setHistory NOTIFY historyChanged)
    Q_PROPERTY(bool showingQR READ showingQR WRITE setShowingQR NOTIFY showingQRChanged)
    Q_PROPERTY(bool sharing READ sharing WRITE setSharing NOTIFY sharingChanged)
    Q_PROPERTY(bool sharingHistory READ sharingHistory WRITE setSharingHistory NOTIFY sharingHistoryChanged)
    Q_PROPERTY(bool askDelete READ askDelete WRITE setAskDelete NOTIFY askDeleteChanged)

    // null, or {label, weak}.
    Q_PROPERTY(QVariant strength READ strengthValue NOTIFY strengthChanged)
    // null, or the core's key record.
    Q_PROPERTY(QVariant ssh READ sshValue NOTIFY sshChanged)

    // The actions (item_actions.cpp): the More menu's entries, the Vaults
    // card and the delete dialog's texts and vaults.
    Q_PROPERTY(QVariantList moreEntries READ moreEntryList NOTIFY placeChanged)
    Q_PROPERTY(QVariantMap vaultsCard READ vaultsCardValue NOTIFY placeChanged)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY entryChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY entryChanged)
    Q_PROPERTY(QVariantList deleteChoices READ deleteChoiceList NOTIFY placeChanged)

public:
    explicit ItemDetailModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    const Entry& entry() const { return entry_; }
    void setEntry(const Entry& entry);
    const QString& inVault() const { return inVault_; }
    void setInVault(const QString& id);
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool on);
    bool shown() const { return shown_; }
    void setShown(bool on);

    Vault here() const;
    bool hereShared() const { return here().teamID.has_value(); }
    QList<Vault> otherVaults() const;
    QVariantList otherVaultList() const;
    QString name() const;
    QString kindLabel() const { return entry_.kind().label(); }

    bool showsReference() const;
    bool showsWebsite() const;
    bool showsFields() const;
    bool showsNotes() const;

    QString lastEdited() const;
    int earlierVersions() const;
    QString earlierVersionsLabel() const;

    bool history() const { return history_; }
    void setHistory(bool on);
    bool showingQR() const { return showingQR_; }
    void setShowingQR(bool on);
    bool sharing() const { return sharing_; }
    void setSharing(bool on);
    bool sharingHistory() const { return sharingHistory_; }
    void setSharingHistory(bool on);
    bool askDelete() const { return askDelete_; }
    void setAskDelete(bool on);

    const std::optional<Strength>& strength() const { return strength_; }
    QVariant strengthValue() const;
    const std::optional<QJsonObject>& ssh() const { return ssh_; }
    QVariant sshValue() const;

    // Sets or clears strength; sends "password_strength" for a login with
    // a value, on read-only pages too.
    QCoro::Task<> rate();
    // Sets ssh, or on a failure clears it; sends "devtools_ssh_keys" only
    // for an SSH key on an editable page, else leaves ssh alone.
    QCoro::Task<> loadKey();

    // ---- actions (item_actions.cpp) ----

    QList<MoreEntry> moreEntries() const;
    QVariantList moreEntryList() const;
    QVariantMap vaultsCardValue() const;
    QString deleteTitle() const;
    QString deleteMessage() const;
    // The dialog's removal buttons: removal_vaults of the item.
    QList<Vault> deleteChoices() const;
    QVariantList deleteChoiceList() const;

    // A More entry chosen, by its action's name; vault for the submenus.
    Q_INVOKABLE void choose(const QString& action, const QVariant& vault = {});
    // Starts delete(from:) with that vault, or with none (null) everywhere.
    Q_INVOKABLE void deleteFrom(const QVariant& vault);
    Q_INVOKABLE void startAddTo(const QVariant& vault);
    // Each works on the item, here and inVault as they are when called.
    QCoro::Task<> addTo(Vault vault);
    QCoro::Task<> move(Vault to);
    QCoro::Task<> duplicate();
    void deleteFrom(std::optional<Vault> from);

signals:
    void modelChanged();
    void entryChanged();
    void inVaultChanged();
    void readOnlyChanged();
    void shownChanged();
    void placeChanged();
    void sectionsChanged();
    void footerChanged();
    void historyChanged();
    void showingQRChanged();
    void sharingChanged();
    void sharingHistoryChanged();
    void askDeleteChanged();
    void strengthChanged();
    void sshChanged();
    // The item left the page.
    void deleted();
    // The owner should show the item of that id.
    void moved(const QString& id);

private:
    QString raw(const char* key) const;
    // On screen: the recent-use record once, and the lookups for the
    // value when it is not the one they last ran for.
    void follow();
    void setStrength(std::optional<Strength> strength);
    void setSsh(std::optional<QJsonObject> ssh);

    QPointer<AppModel> model_;
    QMetaObject::Connection vaultsWatch_;
    Entry entry_;
    QString inVault_;
    bool readOnly_ = false;
    bool shown_ = false;
    bool recorded_ = false;
    bool followed_ = false;

    bool history_ = false;
    bool showingQR_ = false;
    bool sharing_ = false;
    bool sharingHistory_ = false;
    bool askDelete_ = false;

    std::optional<Strength> strength_;
    std::optional<QJsonObject> ssh_;
    KeyedTask rating_;
    KeyedTask keyLookup_;
    Generation rateRuns_;
    Generation keyRuns_;
};

}  // namespace tb::app
