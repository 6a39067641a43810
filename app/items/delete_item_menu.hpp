// What an item row's context menu offers to delete it: for an item filed
// in fewer than two vaults one "Delete", else a "Delete" submenu with a
// removal from each listed vault and "Delete Everywhere". Each choice
// starts its own deletion on the model, which reports failures and offers
// the undo. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "records.hpp"

namespace tb::app {

class AppModel;

struct DeleteChoice {
    QString text;
    // None: out of every vault.
    std::optional<Vault> from;
    bool destructive = false;

    bool operator==(const DeleteChoice&) const = default;
};

struct DeleteMenu {
    // The choices sit in a "Delete" submenu; else the one choice is the
    // "Delete" entry itself.
    bool submenu = false;
    QList<DeleteChoice> choices;

    bool operator==(const DeleteMenu&) const = default;
};

// Nothing for an entry without vaults.
DeleteMenu delete_menu(const Entry& entry, const std::optional<QString>& inVault);

class DeleteItemMenuModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // An Entry, or undefined for none.
    Q_PROPERTY(QVariant entry READ entryValue WRITE setEntryValue NOTIFY entryChanged)
    // The id of the vault the list shows; empty when it lists several.
    Q_PROPERTY(QString inVault READ inVault WRITE setInVault NOTIFY inVaultChanged)
    // There is something to offer.
    Q_PROPERTY(bool present READ present NOTIFY menuChanged)
    Q_PROPERTY(bool submenu READ submenu NOTIFY menuChanged)
    // [{text, destructive}], in order.
    Q_PROPERTY(QVariantList choices READ choiceList NOTIFY menuChanged)

public:
    explicit DeleteItemMenuModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    QVariant entryValue() const;
    void setEntryValue(const QVariant& entry);
    const QString& inVault() const { return inVault_; }
    void setInVault(const QString& id);

    const DeleteMenu& menu() const { return menu_; }
    bool present() const { return !menu_.choices.isEmpty(); }
    bool submenu() const { return menu_.submenu; }
    QVariantList choiceList() const;

    // Starts the model's deletion for that choice, with the item and vault
    // as they are now.
    Q_INVOKABLE void choose(int index);

signals:
    void modelChanged();
    void entryChanged();
    void inVaultChanged();
    void menuChanged();

private:
    void rebuild();

    QPointer<AppModel> model_;
    std::optional<Entry> entry_;
    QString inVault_;
    DeleteMenu menu_;
};

}  // namespace tb::app
