/*
 * Turns the core's JSON replies and the user's typed or scanned text into recovery code values,
 * and those into sentences and grid rows for the interface. A malformed passkey list or an unknown
 * problem word leaves the defaults in place instead of raising an error. Typed text and scanned
 * text take separate paths: format rewrites what was typed, while ScannedCode::of only trims and
 * classifies. No state is shared between calls.
 */
#include "recovery.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <cmath>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include "icu_text.hpp"
#include "json.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

// Gives 0 for an empty text; an unpaired surrogate comes back as its own unit value.
char32_t first_code_point(const QString& s) {
    if (s.size() >= 2 && s[0].isHighSurrogate() && s[1].isLowSurrogate()) return QChar::surrogateToUcs4(s[0], s[1]);
    return s.isEmpty() ? 0 : s[0].unicode();
}

bool white(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

// Unicode White_Space at both ends, line breaks included.
QString trimmed(const QString& text) {
    // Trimming runs on whole code points, so the indices cannot land inside a surrogate pair.
    const auto points = text.toUcs4();
    qsizetype from = 0, to = points.size();
    while (from < to && white(points[from])) ++from;
    while (to > from && white(points[to - 1])) --to;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + from, to - from);
}

// The root locale keeps the result independent of the user's language: Turkish rules would turn
// "i" into a dotted capital, which format would not map to 1.
QString upper(const QString& text) {
    icu::UnicodeString s = to_icu(text);
    s.toUpper(icu::Locale::getRoot());
    return from_icu(s);
}

bool separator(const QString& c) {
    static const QStringList dashes{
        QStringLiteral("-"),      QStringLiteral("_"),      QStringLiteral("."),
        QStringLiteral("\u2010"), QStringLiteral("\u2011"), QStringLiteral("\u2012"),
        QStringLiteral("\u2013"), QStringLiteral("\u2014"), QStringLiteral("\u2015"),
    };
    return dashes.contains(c);
}

// An integer member; 0 for anything else, fractions included.
int whole_number(const QJsonObject& o, QLatin1String key) {
    const QJsonValue v = o.value(key);
    // 2.0 gives 2 and 2.5 gives 0. The range is tested before the cast, because converting a
    // double that does not fit an int is undefined.
    if (!v.isDouble()) return 0;
    const double d = v.toDouble();
    if (d != std::trunc(d) || std::abs(d) > 2147483647.0) return 0;
    return int(d);
}

}  // namespace

RecoveryKit::RecoveryKit(const QJsonObject& reply) : code(json::text(reply, QLatin1String("recovery_code"))) {}

QStringList RecoveryKit::groups() const { return code.split(QLatin1Char('-'), Qt::SkipEmptyParts); }

// The "problem" word alone selects which detail is kept, and the group number is stored just for
// Group and Character. An unknown word leaves Problem::None, and so no message, whatever "ok"
// says.
RecoveryCodeCheck::RecoveryCodeCheck(const QJsonObject& reply) {
    complete = json::flag(reply, QLatin1String("ok"));
    const int n = whole_number(reply, QLatin1String("group"));
    const QString problemWord = json::text(reply, QLatin1String("problem"));
    if (problemWord == QLatin1String("group")) {
        problem = Problem::Group;
        number = n;
        text = json::text(reply, QLatin1String("text"));
    } else if (problemWord == QLatin1String("char")) {
        problem = Problem::Character;
        number = n;
        text = json::text(reply, QLatin1String("char"));
    } else if (problemWord == QLatin1String("length")) {
        problem = Problem::TooLong;
    } else if (problemWord == QLatin1String("checksum")) {
        problem = Problem::Checksum;
    }
}

std::optional<QString> RecoveryCodeCheck::message() const {
    const auto tr = [](const char* text) { return QCoreApplication::translate("RecoveryCodeCheck", text); };
    switch (problem) {
    case Problem::None: return std::nullopt;
    // Both values go into a single arg call, which substitutes in one pass, so a "%1" inside the
    // typed characters is not taken for a marker.
    case Problem::Group:
        //: %1 is the group's number, %2 its characters.
        return tr("Group %1 (%2) doesn't match. Check it against your Emergency Kit.")
            .arg(QString::number(number), text);
    case Problem::Character:
        //: %1 is the character, %2 the group's number.
        return tr("\u201c%1\u201d in group %2 is never in a recovery code.").arg(text, QString::number(number));
    case Problem::TooLong: return tr("That's longer than a recovery code.");
    case Problem::Checksum:
        return tr("Every group looks right, but the code doesn't add up. Check for a swapped or mistyped group.");
    }
    return std::nullopt;
}

AccountKeys::AccountKeys(const QJsonObject& reply)
    : hasVault(json::flag(reply, QLatin1String("has_vault"))),
      recoveryCode(json::flag(reply, QLatin1String("recovery_code"))) {
    const QJsonValue list = reply.value(QLatin1String("passkeys"));
    if (!list.isArray()) return;
    // All or nothing: ids are gathered aside, so one entry that is not a text leaves passkeys
    // empty instead of partly filled.
    QStringList ids;
    for (const auto& id : list.toArray()) {
        if (!id.isString()) return;
        ids << id.toString();
    }
    passkeys = ids;
}

std::optional<ScannedCode> ScannedCode::of(const QString& text) {
    const QString code = trimmed(text);
    // Only the comparison is upper-cased: "tbr1-abc" is a recovery code and is returned as
    // "tbr1-abc".
    if (upper(code).startsWith(QLatin1String("TBR1-"))) return ScannedCode{Kind::Recovery, code};
    if (code.startsWith(QLatin1String("tbjoin1:"))) return ScannedCode{Kind::DeviceSetup, code};
    return std::nullopt;
}

// For example, "tbr1-o1li23 x" is reduced to T B R 1 0 1 1 1 2 3 X, loses the first four and comes
// out as "011123-X".
QString RecoveryCodeInput::format(const QString& typed) {
    QStringList kept;
    for (const QString& c : text::graphemes(trimmed(upper(typed)))) {
        // The first code point decides, since a grapheme can hold several: "\r\n" is one and has
        // to go as a blank.
        if (white(first_code_point(c)) || separator(c)) continue;
        if (c == QLatin1String("O"))
            kept << QStringLiteral("0");
        else if (c == QLatin1String("I") || c == QLatin1String("L"))
            kept << QStringLiteral("1");
        else
            kept << c;
    }
    if (kept.size() >= 4 && kept[0] == QLatin1String("T") && kept[1] == QLatin1String("B") &&
        kept[2] == QLatin1String("R") && kept[3] == QLatin1String("1"))
        kept.remove(0, 4);
    // Cutting after the prefix is dropped keeps the prefix from using up the limit. At 67
    // characters the result is eleven groups of six and one single character.
    if (kept.size() > 67) kept.resize(67);
    QString out;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // The dash goes in before the seventh character, not after the sixth, so a text of exactly
        // six gets no trailing dash.
        if (i > 0 && i % 6 == 0) out += QLatin1Char('-');
        out += kept[i];
    }
    return out;
}

QList<QStringList> RecoveryCodeLayout::rows(const RecoveryKit& kit) {
    const QStringList groups = kit.groups();
    QList<QStringList> out;
    // mid stops at the list's end, so seven groups give rows of 3, 3 and 1.
    for (qsizetype r = 0; r < groups.size(); r += 3) out << groups.mid(r, 3);
    return out;
}

QString RecoveryCodeLayout::accessibleValue(const QString& code) { return text::graphemes(code).join(QLatin1Char(' ')); }

QVariantList RecoveryCodeLayout::rowsOf(const QString& code) const {
    QVariantList out;
    for (const QStringList& row : rows(RecoveryKit(QJsonObject{{QLatin1String("recovery_code"), code}})))
        out << QVariant(row);
    return out;
}

}  // namespace tb::app
