/*
 * Decides at construction whether the keyring text is a usable passcode record, then tracks only
 * whether the viewer is on screen. The constructor passes the text to recordDecodes and keeps just
 * the yes or no.
 */
#include "files_lock.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "base64url.hpp"
#include "secret_lookup.hpp"

namespace tb::app {

FilesLock::FilesLock(QObject* parent) : QObject(parent), lastTouch(QDateTime::currentDateTimeUtc()) {
    const auto text = secret_item_text(service);
    // A missing item and one that doesn't decode both give false.
    hasCode_ = text && recordDecodes(QByteArrayView(text->data(), qsizetype(text->size())));
}

void FilesLock::setViewing(bool viewing) {
    if (viewing_ == viewing) return;
    viewing_ = viewing;
    emit viewingChanged();
}

bool FilesLock::recordDecodes(QByteArrayView text) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(text.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    const QJsonObject record = document.object();
    for (const char* key : {"salt", "hash"}) {
        // A missing key reads as an undefined value, which is not a string, so a record with only
        // "salt" is refused.
        const QJsonValue value = record.value(QLatin1String(key));
        if (!value.isString() || !fromBase64(value.toString())) return false;
    }
    return true;
}

}  // namespace tb::app
