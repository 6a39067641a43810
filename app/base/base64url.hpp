// The front end's one base64url coder. The decoder is strict where
// QByteArray::fromBase64 is lenient: a blank, a line break or any character
// outside the alphabet makes the text unreadable instead of being skipped.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace tb::app {

// "-" and "_" read as "+" and "/", the missing "=" are added, then the text
// must be standard base64; none when it is not.
std::optional<QByteArray> fromBase64Url(QStringView text);
// Standard base64 with its padding, no other alphabet; none when it is not.
std::optional<QByteArray> fromBase64(QStringView text);
// The bytes in the URL alphabet ("-" and "_"), without "=".
QString toBase64Url(const QByteArray& bytes);

}  // namespace tb::app
