/*
 * Compares, searches, sorts and cuts Unicode text. Comparisons first bring both sides to NFC, so
 * that an accented letter matches whether it is stored as one character or as a letter and a mark.
 */
#include "text.hpp"

#include <QCollator>
#include <QTextBoundaryFinder>
#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include "icu_text.hpp"

namespace tb::app::text {
namespace {

// Tab is named because Unicode files it under controls, not spaces. Line breaks are not blank
// here, so trimBlank() keeps them.
bool blank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

QString nfc(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

QString lower(const QString& s) {
    auto u = to_icu(nfc(s));
    // The root locale gives the same result whatever the user's language.
    u.toLower(icu::Locale::getRoot());
    return nfc(from_icu(u));
}

bool sameName(const QString& a, const QString& b) { return nfc(a) == nfc(b); }

bool equalIgnoringCase(const QString& a, const QString& b) {
    // Folding goes further than lower(): "ß" equals "ss" here, but containsIgnoringCase() does not
    // match them.
    return to_icu(nfc(a)).caseCompare(to_icu(nfc(b)), U_FOLD_CASE_DEFAULT) == 0;
}

bool containsIgnoringCase(const QString& haystack, const QString& needle) {
    return lower(haystack).contains(lower(needle));
}

void sortNaturally(QStringList& names) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Puts "file2" before "file10".
    collator.setNumericMode(true);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

QString trimBlank(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

QStringList graphemes(const QString& s, qsizetype most) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype start = 0;
    // The limit is tested first, so a most of 0 gives an empty list.
    while (out.size() < most && finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) out << s.mid(start, end - start);
        start = end;
    }
    return out;
}

}  // namespace tb::app::text
