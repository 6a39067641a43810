// ItemPrefs: this device's favourites, recently used items (at most 30
// after a use) and pinned fields, kept in "item-prefs.json" in the data
// directory and never sent to the core. Items are named by Entry::id().
// Every change writes the file before it returns; a failed write is
// silent and the change stays in memory.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "files.hpp"
#include "records.hpp"

namespace tb::app {

class Pin {
    Q_GADGET
    QML_VALUE_TYPE(pin)
    Q_PROPERTY(QString item MEMBER item)
    Q_PROPERTY(QString field MEMBER field)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString id READ id)

public:
    QString item;   // Entry::id()
    QString field;  // DetailSpec::pinKey()
    QString label;

    QString id() const { return item + QLatin1Char('#') + field; }
    bool operator==(const Pin&) const = default;
};

class ItemPrefs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AppModel.prefs is the one instance")
    Q_PROPERTY(QStringList favorites READ favoriteList NOTIFY favoritesChanged)
    Q_PROPERTY(QStringList recent READ recent NOTIFY recentChanged)
    Q_PROPERTY(QVariantList pins READ pinList NOTIFY pinsChanged)

public:
    static constexpr qsizetype recent_limit = 30;

    explicit ItemPrefs(QObject* parent = nullptr, const files::FileOps& ops = files::FileOps::system());

    const QSet<QString>& favorites() const { return favorites_; }
    QStringList favoriteList() const;
    const QStringList& recent() const { return recent_; }
    const QList<Pin>& pins() const { return pins_; }
    QVariantList pinList() const;
    Q_INVOKABLE bool isFavorite(const QString& id) const { return favorites_.contains(id); }

    // Remembers "item-prefs.json" in that folder and reads it; a missing or
    // malformed file keeps what is held. Never writes.
    void load(const QString& folder);
    // The item was just used: to the front of the recent list.
    Q_INVOKABLE void used(const QString& id);
    Q_INVOKABLE void toggleFavorite(const QString& id);
    // Drops everything stored about the item.
    Q_INVOKABLE void forget(const QString& id);
    // Moves everything stored about an item to its new id.
    Q_INVOKABLE void rename(const QString& from, const QString& to);
    // Moves what is stored under ids of the older form "vault/…/name" to
    // the ids of those items.
    void adopt(const QList<Entry>& entries);

signals:
    void favoritesChanged();
    void recentChanged();
    void pinsChanged();

private:
    void setFavorites(QSet<QString> favorites);
    void setRecent(QStringList recent);
    void setPins(QList<Pin> pins);
    void save() const;

    const files::FileOps& ops_;
    QSet<QString> favorites_;
    QStringList recent_;
    QList<Pin> pins_;
    std::optional<QString> file_;
};

}  // namespace tb::app
