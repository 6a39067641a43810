/*
 * Turns base64 text into bytes and back. Both public decoders first ensure a length that is a
 * multiple of four, one by padding and the other by refusing, because decode() indexes whole
 * groups of four without a bounds check. Empty text gives an empty array, not none.
 */
#include "base64url.hpp"

namespace tb::app {
namespace {

// With url set, "-" and "_" are accepted beside "+" and "/", not instead of them.
int sextet(char16_t c, bool url) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == u'+' || (url && c == u'-')) return 62;
    if (c == u'/' || (url && c == u'_')) return 63;
    return -1;
}

std::optional<QByteArray> decode(const QString& padded, bool url) {
    QByteArray out;
    out.reserve(padded.size() / 4 * 3);
    for (qsizetype at = 0; at < padded.size(); at += 4) {
        const bool last = at + 4 == padded.size();
        int values[4];
        int pads = 0;
        for (int i = 0; i < 4; ++i) {
            const char16_t c = padded[at + i].unicode();
            if (c == u'=') {
                // Padding only closes the last group, after two or three
                // characters of the alphabet.
                if (!last || i < 2) return std::nullopt;
                ++pads;
                values[i] = 0;
                continue;
            }
            if (pads > 0) return std::nullopt;
            values[i] = sextet(c, url);
            if (values[i] < 0) return std::nullopt;
        }
        // "TWE=" gives 19, 22, 4 and 0, so group is 0x4D6100; one pad drops the last byte, leaving
        // 4D 61.
        const quint32 group = quint32(values[0]) << 18 | quint32(values[1]) << 12 | quint32(values[2]) << 6 | quint32(values[3]);
        out.append(char(group >> 16));
        if (pads < 2) out.append(char(group >> 8 & 0xff));
        if (pads < 1) out.append(char(group & 0xff));
    }
    return out;
}

}  // namespace

std::optional<QByteArray> fromBase64Url(QStringView text) {
    // A single leftover character gets three "=", which decode() refuses because padding cannot
    // start before a group's third place.
    QString padded = text.toString();
    while (padded.size() % 4 != 0) padded.append(u'=');
    return decode(padded, true);
}

std::optional<QByteArray> fromBase64(QStringView text) {
    if (text.size() % 4 != 0) return std::nullopt;
    return decode(text.toString(), false);
}

QString toBase64Url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace tb::app
