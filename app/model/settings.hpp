// The front end's settings: typed JSON values by key in
// $XDG_CONFIG_HOME/io.tambrel.Tambrel/settings.json, written atomically on
// every change. A value reads back with the type it was stored with, so a
// stored false is a flag and "yes" a text.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <optional>

#include "files.hpp"
#include "shared.hpp"

namespace tb::app {

class Settings : public QObject, public Shared<Settings> {
    Q_OBJECT

public:
    // The user's settings file.
    explicit Settings(QObject* parent);
    // Settings kept in that file; read at once.
    Settings(QString path, QObject* parent, const files::FileOps& ops = files::FileOps::system());

    static QString default_path();

    // Absent when the key was never set or was removed.
    std::optional<QJsonValue> value(const QString& key) const;
    // The value when it is a text.
    std::optional<QString> text(const QString& key) const;
    // The value when it is a number.
    std::optional<double> number(const QString& key) const;
    // Stores and writes the value; false when the file could not be
    // written, and then nothing changes. Storing an equal value writes
    // nothing and signals nothing. Undefined counts as removing.
    bool set(const QString& key, const QJsonValue& value);
    bool remove(const QString& key);

signals:
    // Once per change of the key's value.
    void changed(const QString& key);

private:
    bool write(const QJsonObject& values) const;

    QString path_;
    const files::FileOps& ops_;
    QJsonObject values_;
};

}  // namespace tb::app
