#include "invite_language.hpp"

#include <QLocale>

namespace tb::app {

namespace {

// The program ships no translation yet.
const QStringList& built_in() {
    static const QStringList none;
    return none;
}

// "zh_TW" and "zh-TW" name the same language.
QString dashed(QString tag) {
    return tag.replace(u'_', u'-');
}

// Whether general is tag itself or a less specific form of it.
bool covers(const QString& general, const QString& tag) {
    const QString g = dashed(general), t = dashed(tag);
    return !g.isEmpty() && (t == g || t.startsWith(g + u'-'));
}

// The localization the program is shown in: of a shipped translation and
// the user's language it answers to, the more specific spelling.
QString preferred(const QStringList& shipped, const QStringList& languages) {
    for (const QString& language : languages)
        for (const QString& translation : shipped) {
            if (covers(translation, language)) return language;
            if (covers(language, translation)) return translation;
        }
    return QStringLiteral("en");
}

}  // namespace

QString inviteLanguage(const QStringList& shipped, const QStringList& languages) {
    const QString p = preferred(shipped, languages);
    if (p.startsWith(QLatin1String("zh"))) {
        const bool traditional = p.contains(QLatin1String("Hant")) || p.endsWith(QLatin1String("TW")) ||
                                 p.endsWith(QLatin1String("HK")) || p.endsWith(QLatin1String("MO"));
        return traditional ? QStringLiteral("zh-Hant") : QStringLiteral("zh-Hans");
    }
    if (p.startsWith(QLatin1String("ja"))) return QStringLiteral("ja");
    if (p.startsWith(QLatin1String("ko"))) return QStringLiteral("ko");
    return QStringLiteral("en");
}

QString inviteLanguage() {
    return inviteLanguage(built_in(), QLocale().uiLanguages());
}

}  // namespace tb::app
