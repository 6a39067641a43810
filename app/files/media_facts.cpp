/*
 * Finds a file's MIME type from its extension and uses it to choose the reader, picture or film,
 * that fills in the other facts. describe drives this: mime_for comes first, and the two type
 * tests, both resting on conforms, run only when it found a type.
 */
#include "media_facts.hpp"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

#include "media_parts.hpp"

namespace tb::app::media {
namespace {

bool conforms(const QString& mime, std::initializer_list<QLatin1String> families) {
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForName(mime);
    // The given name is tested along with its ancestors, so a type the database doesn't know can
    // still match by its own prefix.
    QStringList names{mime};
    if (type.isValid()) names << type.allAncestors();
    for (const QString& name : names)
        for (QLatin1String family : families)
            if (name.startsWith(family)) return true;
    return false;
}

}  // namespace

std::optional<QString> mime_for(const QString& path) {
    // The suffix is what follows the last dot: "a.tar.GZ" gives "gz" and is looked up as
    // "file.gz".
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty()) return std::nullopt;
    // The extension alone: whole-name patterns ("Makefile", "*.tar.gz") and
    // the contents play no part.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // The default type means the extension told nothing, so it counts as absent and describe stops
    // there.
    if (!type.isValid() || type.isDefault()) return std::nullopt;
    return type.name();
}

bool is_picture(const QString& mime) { return conforms(mime, {QLatin1String("image/")}); }

bool is_audiovisual(const QString& mime) {
    return conforms(mime, {QLatin1String("video/"), QLatin1String("audio/")});
}

MediaFacts describe(const QString& path) {
    MediaFacts facts;
    facts.mime = mime_for(path);
    if (!facts.mime) return facts;
    // Pictures are tested first, so a type matching both tests goes to the picture reader. A type
    // matching neither, such as "text/plain", keeps only its MIME name.
    if (is_picture(*facts.mime)) picture(path, facts);
    else if (is_audiovisual(*facts.mime)) film(path, facts);
    return facts;
}

}  // namespace tb::app::media
