// The emergency window's browser state: the section, the selections, the
// search and the filter, the listed items with their groups, the subtitle,
// and the rule that keeps a listed item selected. Main thread only; made
// fresh for each window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "emergency_vault.hpp"
#include "item_filter.hpp"

namespace tb::app {

class AppModel;

class EmergencyBrowser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tb::app::EmergencyVault* vault READ vault WRITE setVault NOTIFY vaultChanged)
    // For the item preferences the category filter reads.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY vaultChanged)
    // "all", "vault" or "bucket", with the section's id.
    Q_PROPERTY(QString sectionKind READ sectionKind NOTIFY sectionChanged)
    Q_PROPERTY(QString sectionID READ sectionID NOTIFY sectionChanged)
    Q_PROPERTY(QString selected READ selectedText WRITE select NOTIFY selectedChanged)
    Q_PROPERTY(QString selectedFile READ selectedFileText WRITE selectFile NOTIFY selectedFileChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(tb::app::kit::ItemFilter filter READ filter WRITE setFilter NOTIFY filterChanged)
    // Entry values, and one map per group: title, items.
    Q_PROPERTY(QVariantList shown READ shownList NOTIFY shownChanged)
    Q_PROPERTY(QVariantList groups READ groupList NOTIFY shownChanged)
    // The entries of the section before search and filter, for the chips.
    Q_PROPERTY(QVariantList sectionEntries READ sectionEntries NOTIFY shownChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY shownChanged)
    Q_PROPERTY(QString owner READ owner NOTIFY ownerChanged)
    Q_PROPERTY(QString windowTitle READ windowTitle NOTIFY ownerChanged)
    // The note under the bucket rows, or "".
    Q_PROPERTY(QString filesNote READ filesNote NOTIFY filesNoteChanged)

public:
    explicit EmergencyBrowser(QObject* parent = nullptr);

    EmergencyVault* vault() const { return vault_; }
    void setVault(EmergencyVault* vault);
    QObject* modelObject() const;
    void setModel(QObject* model);

    const EmergencySection& section() const { return section_; }
    void setSection(EmergencySection section);
    const std::optional<QString>& selected() const { return selected_; }
    void setSelected(std::optional<QString> id);
    const std::optional<QString>& selectedFile() const { return selectedFile_; }
    void setSelectedFile(std::optional<QString> id);
    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    const kit::ItemFilter& filter() const { return filter_; }
    void setFilter(const kit::ItemFilter& filter);

    const QList<Entry>& shown() const { return shown_; }
    const QList<EmergencyGroup>& groups() const { return groups_; }
    QString subtitle() const;
    QString owner() const;
    QString windowTitle() const;
    QString filesNote() const;
    void keepSelection();

    // A label with its text: a menu's copy action, or a file's fact.
    struct Copy {
        QString label, text;
    };
    static QList<Copy> copies(const Entry& entry);

    // The window came on screen: load, keep the selection, load the files.
    QCoro::Task<> start();
    Q_INVOKABLE void begin();
    Q_INVOKABLE void choose(const QString& kind, const QString& id);
    // Maps of label and text for the row's menu.
    Q_INVOKABLE QVariantList copyMenu(const tb::app::Entry& entry) const;
    Q_INVOKABLE QVariant entry(const QString& id) const;
    Q_INVOKABLE void copy(const QString& text) const;
    Q_INVOKABLE QString fileLine(const tb::app::VaultFile& file) const { return emergencyFileLine(file); }
    // The file page's facts: Date, Size and Duration where the file has
    // them, Type always; maps of label and value.
    static QList<Copy> facts(const VaultFile& file);
    Q_INVOKABLE QVariantList factRows(const tb::app::VaultFile& file) const;
    Q_INVOKABLE QVariant file(const QString& bucket, const QString& id) const;

    QString sectionKind() const;
    QString sectionID() const { return section_.id; }
    QString selectedText() const { return selected_.value_or(QString()); }
    QString selectedFileText() const { return selectedFile_.value_or(QString()); }
    void select(const QString& id) { setSelected(id.isEmpty() ? std::nullopt : std::optional(id)); }
    void selectFile(const QString& id) { setSelectedFile(id.isEmpty() ? std::nullopt : std::optional(id)); }
    QVariantList shownList() const;
    QVariantList groupList() const;
    QVariantList sectionEntries() const;

signals:
    void vaultChanged();
    void sectionChanged();
    void selectedChanged();
    void selectedFileChanged();
    void searchChanged();
    void filterChanged();
    void shownChanged();
    void ownerChanged();
    void filesNoteChanged();

private:
    // Works out shown and its groups again; keeps the selection when the
    // listed ids changed.
    void update();

    QPointer<EmergencyVault> vault_;
    QPointer<AppModel> model_;
    EmergencySection section_;
    std::optional<QString> selected_;
    std::optional<QString> selectedFile_;
    QString search_;
    kit::ItemFilter filter_;
    QList<Entry> shown_;
    QList<EmergencyGroup> groups_;
};

// The window's hold on its grant: arrive() makes the model for a target
// registered while the app is unlocked; leave() (and destruction) removes
// the target and releases the model.
class EmergencyGrant : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString grantID MEMBER grantID_ NOTIFY vaultChanged)
    Q_PROPERTY(QObject* model MEMBER model_ NOTIFY vaultChanged)
    Q_PROPERTY(tb::app::EmergencyVault* vault READ vault NOTIFY vaultChanged)

public:
    explicit EmergencyGrant(QObject* parent = nullptr) : QObject(parent) {}
    ~EmergencyGrant() override;

    EmergencyVault* vault() const { return vault_.get(); }
    // False when the window is to close: not unlocked, or no target.
    Q_INVOKABLE bool arrive();
    Q_INVOKABLE void leave();

signals:
    void vaultChanged();

private:
    QString grantID_;
    QPointer<QObject> model_;
    std::unique_ptr<EmergencyVault> vault_;
};

}  // namespace tb::app
