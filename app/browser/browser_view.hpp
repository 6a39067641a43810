// The browser window's state while the vault is unlocked: section,
// selection, search, filter chip and list order, the editor and the
// new-item picker behind one discard guard (leave), the vault and bucket
// sheets, the new-vault prompt, the in-app notifications, and the rows of
// the middle column, recomputed when one of their inputs changes. Main
// thread only; one per browser window.
#pragma once

#include <QCoroTask>
#include <QDate>
#include <QJSValue>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

#include "app_model.hpp"
#include "browser_rows.hpp"
#include "bucket_place.hpp"
#include "category.hpp"
#include "editor_target.hpp"
#include "item_filter.hpp"
#include "item_kind.hpp"
#include "item_list_model.hpp"
#include "records.hpp"

namespace tb::app {

class AppModel;

class BrowserViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(tb::app::SidebarItem section READ section WRITE setSection NOTIFY sectionChanged)
    // The selected row id, "" for none; writing it goes through the guard.
    Q_PROPERTY(QString selection READ selectedText WRITE select NOTIFY selectedChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(tb::app::kit::ItemFilter filter READ filter WRITE setFilter NOTIFY filterChanged)
    // "title" or "edited".
    Q_PROPERTY(QString sort READ sortText WRITE setSortText NOTIFY sortChanged)
    // An EditorTarget, or undefined without an editor.
    Q_PROPERTY(QVariant editing READ editingValue NOTIFY editingChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(bool confirmDiscard READ confirmDiscard NOTIFY confirmDiscardChanged)
    Q_PROPERTY(bool choosing READ choosing WRITE setChoosing NOTIFY choosingChanged)
    Q_PROPERTY(QString trashSelected READ trashSelected WRITE setTrashSelected NOTIFY trashSelectedChanged)
    Q_PROPERTY(bool namingVault READ namingVault WRITE setNamingVault NOTIFY namingVaultChanged)
    Q_PROPERTY(QString vaultName READ vaultName WRITE setVaultName NOTIFY vaultNameChanged)
    Q_PROPERTY(QString vaultMessage READ vaultMessage NOTIFY vaultMessageChanged)
    Q_PROPERTY(QString settingsVault READ settingsVault WRITE setSettingsVault NOTIFY settingsVaultChanged)
    Q_PROPERTY(QString renamingVault READ renamingVault WRITE setRenamingVault NOTIFY renamingVaultChanged)
    Q_PROPERTY(tb::app::BucketPlace bucketPlace READ bucketPlace WRITE setBucketPlace NOTIFY bucketPlaceChanged)
    Q_PROPERTY(bool newBucket READ newBucket WRITE setNewBucket NOTIFY newBucketChanged)
    Q_PROPERTY(bool sharedWithMe READ sharedWithMe WRITE setSharedWithMe NOTIFY sharedWithMeChanged)
    // Whether the view animates the last change of section, selection,
    // filter or editor.
    Q_PROPERTY(bool animated READ animated NOTIFY animatedChanged)
    // The middle column: "items", "bucket", "trash", "passwordHealth" or
    // "files".
    Q_PROPERTY(QString middle READ middle NOTIFY sectionChanged)
    // The shared files model.
    Q_PROPERTY(QObject* files READ files CONSTANT)
    Q_PROPERTY(bool showsItems READ showsItems NOTIFY rowsChanged)
    Q_PROPERTY(QVariantList shown READ shownList NOTIFY rowsChanged)
    // The section's entries before the chip and the search narrow them.
    Q_PROPERTY(QVariantList sectionEntries READ sectionEntryList NOTIFY sectionEntriesChanged)
    Q_PROPERTY(QVariantList passkeys READ passkeyList NOTIFY rowsChanged)
    // Each a map with "title" and "items".
    Q_PROPERTY(QVariantList groups READ groupList NOTIFY rowsChanged)
    // The rows for the item list's view.
    Q_PROPERTY(tb::app::ItemListModel* list READ list CONSTANT)
    // The item list's title and subtitle, the vault of a vault section
    // (undefined for none) and its empty state: a map with "shown",
    // "title", "symbol", "text" and "action" ("newItem", "showAll" or "").
    Q_PROPERTY(QString title READ title NOTIFY listChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY listChanged)
    Q_PROPERTY(QVariant shownVault READ shownVaultValue NOTIFY listChanged)
    // The vault id of a vault section, else "".
    Q_PROPERTY(QString sectionVault READ sectionVault NOTIFY sectionChanged)
    // The chips offer Favorites except in the Favorites section.
    Q_PROPERTY(bool favoritesChip READ favoritesChip NOTIFY sectionChanged)
    Q_PROPERTY(QVariantMap empty READ emptyState NOTIFY listChanged)
    // The detail column's page: a map with "page" ("trash", "bucket",
    // "files", "editor", "picker", "item", "passkey" or "empty"), "key"
    // (a new key is a new page) and what the page shows.
    Q_PROPERTY(QVariantMap detail READ detailMap NOTIFY detailChanged)

public:
    explicit BrowserViewModel(QObject* parent = nullptr);
    ~BrowserViewModel() override;

    QObject* modelObject() const;
    AppModel* model() const { return model_; }
    void setModel(QObject* model);

    const SidebarItem& section() const { return section_; }
    void setSection(const SidebarItem& section);
    const std::optional<QString>& selected() const { return selected_; }
    QString selectedText() const { return selected_.value_or(QString()); }
    // The selection binding: the same id with no picker shown does
    // nothing; any other goes through leave(). "" selects nothing.
    void select(const QString& id);
    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    const kit::ItemFilter& filter() const { return filter_; }
    void setFilter(const kit::ItemFilter& filter);
    SortOrder sort() const { return sort_; }
    void setSort(SortOrder sort);
    QString sortText() const { return sort_order_text(sort_); }
    void setSortText(const QString& text) { setSort(sort_order(text)); }
    const std::optional<EditorTarget>& editing() const { return editing_; }
    QVariant editingValue() const;
    // Opens an editor: dirty starts false.
    void setEditing(std::optional<EditorTarget> target);
    bool dirty() const { return dirty_; }
    void setDirty(bool dirty);
    bool confirmDiscard() const { return confirmDiscard_; }
    bool choosing() const { return choosing_; }
    void setChoosing(bool choosing);
    QString trashSelected() const { return trashSelected_; }
    void setTrashSelected(const QString& id);
    bool namingVault() const { return namingVault_; }
    void setNamingVault(bool on);
    const QString& vaultName() const { return vaultName_; }
    void setVaultName(const QString& name);
    // The new-vault prompt's message, by the current workspace.
    QString vaultMessage() const;
    const QString& settingsVault() const { return settingsVault_; }
    void setSettingsVault(const QString& id);
    const QString& renamingVault() const { return renamingVault_; }
    void setRenamingVault(const QString& id);
    const BucketPlace& bucketPlace() const { return bucketPlace_; }
    void setBucketPlace(const BucketPlace& place);
    bool newBucket() const { return newBucket_; }
    void setNewBucket(bool on);
    bool sharedWithMe() const { return sharedWithMe_; }
    void setSharedWithMe(bool on);
    bool animated() const { return animated_; }
    QString middle() const;
    QObject* files() const;

    // The rows, as last recomputed.
    bool showsItems() const { return rows::showsItems(section_); }
    const QList<Entry>& shown() const { return shown_; }
    const QList<Passkey>& passkeys() const { return passkeys_; }
    const QList<ItemGroup>& groups() const;
    QVariantList shownList() const;
    QVariantList sectionEntryList() const;
    QVariantList passkeyList() const;
    QVariantList groupList() const;
    Q_INVOKABLE QString groupTitle(const tb::app::Entry& entry) const;

    // ---- the item list (browser_list.cpp) ----
    ItemListModel* list() const { return list_; }
    QString title() const;
    QString subtitle() const;
    std::optional<Vault> shownVault() const;
    QVariant shownVaultValue() const;
    QString sectionVault() const { return section_.kind == SidebarItem::Case::vault ? section_.payload : QString(); }
    bool favoritesChip() const { return section_.kind != SidebarItem::Case::favorites; }
    QVariantMap emptyState() const;
    // A row's context menu: maps with "action" and "text"; "divider"
    // between the parts. The delete menu follows in the view.
    Q_INVOKABLE QVariantList menu(const tb::app::Entry& entry) const;
    // "copyValue", "copyUsername", "favorite" or "edit" for the entry.
    Q_INVOKABLE void act(const QString& action, const tb::app::Entry& entry);
    // The empty state's Show All.
    Q_INVOKABLE void showAll();

    // ---- the detail column (browser_detail.cpp) ----
    struct DetailPage {
        enum class Kind { trash, bucket, files, editor, picker, item, passkey, empty };
        Kind kind = Kind::empty;
        QString key;
        std::optional<Entry> entry;
        std::optional<Passkey> passkey;
        std::optional<Trashed> trashed;
        std::optional<QString> inVault;
    };
    DetailPage detail() const;
    QVariantMap detailMap() const;
    // The pages' callbacks.
    Q_INVOKABLE void editorSaved(const QString& id);
    Q_INVOKABLE void editorCancelled() { leave([] {}); }
    Q_INVOKABLE void pickerPicked(const tb::app::ItemKind& kind);
    Q_INVOKABLE void pickerCancelled() { leave([] {}); }
    Q_INVOKABLE void itemEdit(const tb::app::Entry& entry) { edit(entry); }
    Q_INVOKABLE void itemDeleted() { setSelected(std::nullopt); }
    Q_INVOKABLE void itemMoved(const QString& id) { setSelected(id.isEmpty() ? std::nullopt : std::optional(id)); }
    Q_INVOKABLE void bucketRemoved();

    // The discard guard: with unsaved changes holds the action and asks;
    // otherwise closes the editor and the picker, then runs it, animated
    // only when no editor was open.
    void leave(std::function<void()> action);
    Q_INVOKABLE void leave(const QJSValue& action);
    // The discard prompt's two answers.
    Q_INVOKABLE void discardChanges();
    Q_INVOKABLE void keepEditing();
    // Puts the selection on a shown row, in item sections without an
    // editor.
    void keepSelection();
    // The window came on screen.
    Q_INVOKABLE void windowShown() { keepSelection(); }

    // The toolbar's New Item.
    Q_INVOKABLE void newItemButton();
    // The detail column's routing into the item editor (browser_routing.cpp).
    void newItem();
    QCoro::Task<> newOfKind(ItemKind kind);
    void edit(const Entry& entry);

    // The new-vault prompt's Create: the trimmed name, then the vault of
    // exactly that name as the section; a failure becomes the model's
    // error.
    Q_INVOKABLE void createVault();
    QCoro::Task<> createVault(QString name);
    // A vault was deleted from its settings sheet: that vault's sheet
    // closes and the selection leaves that vault; others stay.
    Q_INVOKABLE void vaultDeleted(const QString& id);
    // The bucket sheets: a bucket was made (its id); the account pane is
    // asked for.
    Q_INVOKABLE void bucketCreated(const QString& id);
    Q_INVOKABLE void openAccount();

signals:
    void modelChanged();
    void sectionChanged();
    void selectedChanged();
    void searchChanged();
    void filterChanged();
    void sortChanged();
    void editingChanged();
    void dirtyChanged();
    void confirmDiscardChanged();
    void choosingChanged();
    void trashSelectedChanged();
    void namingVaultChanged();
    void vaultNameChanged();
    void vaultMessageChanged();
    void settingsVaultChanged();
    void renamingVaultChanged();
    void bucketPlaceChanged();
    void newBucketChanged();
    void sharedWithMeChanged();
    void animatedChanged();
    void rowsChanged();
    void sectionEntriesChanged();
    void listChanged();
    void detailChanged();

private:
    void setSelected(std::optional<QString> id);
    void setAnimated(bool on);
    void closeEditor();
    // Recomputes the rows; a change of the shown ids keeps the selection.
    void recompute();
    QDate today() const;
    void listen();
    void sectionReaction();

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
    SidebarItem section_ = SidebarItem::section(SidebarItem::Case::all);
    std::optional<QString> selected_;
    QString search_;
    kit::ItemFilter filter_;
    SortOrder sort_ = SortOrder::title;
    std::optional<EditorTarget> editing_;
    bool dirty_ = false;
    std::function<void()> pending_;
    bool confirmDiscard_ = false;
    bool choosing_ = false;
    QString trashSelected_;
    bool namingVault_ = false;
    QString vaultName_;
    QString settingsVault_;
    QString renamingVault_;
    BucketPlace bucketPlace_;
    bool newBucket_ = false;
    bool sharedWithMe_ = false;
    bool animated_ = false;

    ItemListModel* const list_;
    QList<Entry> shown_;
    QList<Entry> sectionEntries_;
    QList<Passkey> passkeys_;
    // Groups depend on the day too: made again when it has moved on.
    mutable QList<ItemGroup> groups_;
    mutable QDate groupsDay_;
};

}  // namespace tb::app
