// What a drop of URLs on a bucket page imports: the files dropped as such,
// and for each dropped folder the files found under it, grouped by the
// folder's name.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <utility>

#include "file_importer.hpp"

namespace tb::app::DropImport {

struct Group {
    QString album;  // the dropped folder's last path component
    QList<ImportItem> items;
};

struct Found {
    QList<ImportItem> loose;
    // In the order first dropped; folders of one name share a group.
    QList<Group> groups;
};

// Skips what is not a local path or where nothing exists. Inside a folder,
// names starting with "." are neither taken nor entered, and symbolic
// links are neither (a link never imports or opens its target).
Found collect(const QList<QUrl>& urls);

}  // namespace tb::app::DropImport
