// The front end speaks Qt's JSON types (QJsonValue, QJsonObject,
// QJsonArray). Records keep the core's objects whole and read them through
// these accessors, whose fallbacks are fixed: a missing or mistyped text is
// empty, an object {}, a list [], a flag false.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <optional>

namespace tb::app::json {

// A member name, as the accessors take it.
inline QLatin1String key(const char* k) { return QLatin1String(k); }

inline QString text(const QJsonObject& o, QLatin1String key) { return o.value(key).toString(); }
inline QJsonObject object(const QJsonObject& o, QLatin1String key) { return o.value(key).toObject(); }
inline QJsonArray list(const QJsonObject& o, QLatin1String key) { return o.value(key).toArray(); }
inline bool flag(const QJsonObject& o, QLatin1String key) { return o.value(key).toBool(false); }
// A text that may be absent: none unless the member is a text.
inline std::optional<QString> maybe_text(const QJsonObject& o, QLatin1String key) {
    auto v = o.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// A list of objects: empty unless v is a list whose every element is an
// object.
inline QList<QJsonObject> objects(const QJsonValue& v) {
    QList<QJsonObject> out;
    for (const auto& e : v.toArray()) {
        if (!e.isObject()) return {};
        out.append(e.toObject());
    }
    return out;
}

// A number, without its fraction: none unless the member is a finite
// number a qint64 holds.
inline std::optional<qint64> number(const QJsonObject& o, QLatin1String key) {
    auto v = o.value(key);
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (!(std::abs(d) < 9.0e18)) return std::nullopt;
    return qint64(d);
}

}  // namespace tb::app::json
