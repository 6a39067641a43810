/*
 * Holds all settings in one JSON object, loaded by the constructor and read from memory
 * afterwards. A change is made on a copy, which is written to disk first and replaces the held
 * object only on success, so a failed write leaves both memory and listeners untouched.
 */
#include "settings.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include "app_id.hpp"

namespace tb::app {

QString Settings::default_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QLatin1String(app_id) + QLatin1String("/settings.json");
}

Settings::Settings(QObject* parent) : Settings(default_path(), parent) {}

// ops is kept by reference and must outlive this object.
Settings::Settings(QString path, QObject* parent, const files::FileOps& ops)
    : QObject(parent), path_(std::move(path)), ops_(ops) {
    // A file that cannot be opened, as before the first change, leaves the settings empty.
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    // A file that is not a JSON object reads as no settings.
    values_ = QJsonDocument::fromJson(file.readAll()).object();
}

std::optional<QJsonValue> Settings::value(const QString& key) const {
    auto found = values_.constFind(key);
    // A stored JSON null is returned as a value and so differs from an absent key.
    if (found == values_.constEnd()) return std::nullopt;
    return *found;
}

std::optional<QString> Settings::text(const QString& key) const {
    auto v = value(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->toString();
}

std::optional<double> Settings::number(const QString& key) const {
    auto v = value(key);
    if (!v || !v->isDouble()) return std::nullopt;
    return v->toDouble();
}

bool Settings::set(const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) return remove(key);
    if (auto held = this->value(key); held && *held == value) return true;
    QJsonObject next = values_;
    next.insert(key, value);
    if (!write(next)) return false;
    // The new object is in place before the signal, so a slot that calls value sees the change.
    values_ = std::move(next);
    emit changed(key);
    return true;
}

bool Settings::remove(const QString& key) {
    if (!values_.contains(key)) return true;
    QJsonObject next = values_;
    next.remove(key);
    if (!write(next)) return false;
    values_ = std::move(next);
    emit changed(key);
    return true;
}

bool Settings::write(const QJsonObject& values) const {
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) return false;
    // Applied on every write, so a folder that already existed is set to owner-only access as
    // well.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return files::write_atomic(path_, QJsonDocument(values).toJson(QJsonDocument::Indented), ops_);
}

}  // namespace tb::app
