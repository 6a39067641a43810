// Text rules the records and views share that Qt does not give as such:
// names compared by their NFC forms, full Unicode lower-casing, comparison
// ignoring case, trimming of blanks that keeps line breaks, and characters
// as the user sees them.
#pragma once

#include <QString>
#include <QStringList>
#include <limits>

namespace tb::app::text {

QString nfc(const QString& s);
// Full lower-casing (one letter may become several), of the NFC form.
QString lower(const QString& s);
// Whether two names are the same name: equal NFC forms.
bool sameName(const QString& a, const QString& b);
// Whether two texts are equal ignoring case: their NFC forms compared after
// full case folding.
bool equalIgnoringCase(const QString& a, const QString& b);
// Whether the lower-cased haystack holds the lower-cased needle.
bool containsIgnoringCase(const QString& haystack, const QString& needle);
// Sorts as the file browser does: letters without regard to case, runs of
// digits by their value; equal names keep their order.
void sortNaturally(QStringList& names);
// Drops space separators (Zs) and tabs at both ends; line breaks stay.
QString trimBlank(const QString& s);
// The characters as the user sees them (grapheme clusters), in order; at
// most the first `most` of them.
QStringList graphemes(const QString& s, qsizetype most = std::numeric_limits<qsizetype>::max());

}  // namespace tb::app::text
