// The language tag of invitation e-mails, from the language the program
// is shown in.
#pragma once

#include <QString>
#include <QStringList>

namespace tb::app {

// shipped: the program's translations ("ja", "zh-Hant", ...); languages:
// the user's, most wanted first (QLocale::uiLanguages()). The first of the
// user's languages that a shipped translation covers picks the tag ("en"
// when none does): "zh-Hant", "zh-Hans", "ja", "ko" or "en".
QString inviteLanguage(const QStringList& shipped, const QStringList& languages);

// The same for the translations this build ships and the user's locale.
QString inviteLanguage();

}  // namespace tb::app
