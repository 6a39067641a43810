// Well-known services and their web sites, to suggest a login's website
// from its name.
#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <span>

namespace tb::app::KnownSites {

struct Site {
    const char* pattern;  // aliases separated by "|", UTF-8
    const char* site;
};

// The table in its order.
std::span<const Site> table();
// The text lower-cased in full, keeping only the grapheme clusters whose
// first scalar is a letter or a number.
QString key(const QString& text);
// Key to site, built once on first use; a later key replaces an earlier one.
const QHash<QString, QString>& byKey();
// How many times the lookup was built (once, however often it is asked).
int builds();
// The site a login of that name suggests, or none.
std::optional<QString> suggestion(const QString& name);

}  // namespace tb::app::KnownSites
