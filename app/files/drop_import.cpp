/*
 * Sorts dropped URLs into loose files and per-folder groups. collect() turns each existing local
 * path into one item, or has walk() flatten a folder's whole tree into a list that groupNamed()
 * files under the folder's name.
 */
#include "drop_import.hpp"

#include <QDir>
#include <QFileInfo>

namespace tb::app::DropImport {
namespace {

ImportItem itemFor(const QFileInfo& info) {
    return ImportItem{.url = QUrl::fromLocalFile(info.absoluteFilePath()), .name = info.fileName()};
}

void walk(const QString& folder, QList<ImportItem>& into) {
    const auto entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                    QDir::Name);
    for (const auto& entry : entries) {
        // The link test comes before isDir, which follows links: a link to a parent folder would
        // otherwise make the recursion circle.
        if (entry.fileName().startsWith(u'.') || entry.isSymLink()) continue;
        if (entry.isDir())
            walk(entry.absoluteFilePath(), into);
        else if (entry.isFile())
            into << itemFor(entry);
    }
}

// The reference points into groups, so use it before the next append, which may move the elements.
QList<ImportItem>& groupNamed(QList<Group>& groups, const QString& album) {
    for (auto& group : groups)
        if (group.album == album) return group.items;
    groups << Group{.album = album};
    return groups.back().items;
}

}  // namespace

Found collect(const QList<QUrl>& urls) {
    Found found;
    for (const auto& url : urls) {
        if (!url.isLocalFile()) continue;
        // Cleaning resolves dots first, so "/p/x/.." gives the album "p" and not "..".
        const QString path = QDir::cleanPath(url.toLocalFile());
        const QFileInfo info(path);
        if (!info.exists()) continue;
        if (info.isDir()) {
            QList<ImportItem> items;
            walk(path, items);
            // A folder without usable files makes no group. Dropping /a/Trip and /b/Trip gives one
            // group "Trip" holding both folders' files.
            if (!items.isEmpty()) groupNamed(found.groups, QDir(path).dirName()) << items;
        } else {
            found.loose << itemFor(info);
        }
    }
    return found;
}

}  // namespace tb::app::DropImport
