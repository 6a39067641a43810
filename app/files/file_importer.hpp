// The file importer: one file on this computer becomes one "import_file"
// command, carrying the facts the bucket keeps beside the encrypted file.
// The core reads and encrypts the file from its path.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "app_error.hpp"
#include "clock.hpp"
#include "media_facts.hpp"

namespace tb::app {

// One file to import. A temporary item is a private copy alone in a folder
// of its own, which the caller deletes after the import; a scoped one holds
// access the caller ends after it.
struct ImportItem {
    QUrl url;
    QString name;  // sent as "name"
    bool temporary = false;
    bool scoped = false;
};

namespace FileImporter {

using Info = MediaFacts;

// On a worker thread; never fails.
QCoro::Task<Info> describe(QUrl url);
// Describes the item and sends "import_file"; the reply is not read, a
// failed call comes back as the gateway's error.
QCoro::Task<Expected<void>> importOne(ImportItem item, QString bucket, std::optional<QString> album,
                                      const Clock& clock = Clock::system());
// The command's parameters; `now` when neither the facts nor the file give
// a date.
QJsonObject importParams(const ImportItem& item, const QString& bucket, const std::optional<QString>& album,
                         const Info& info, const QDateTime& now);

}  // namespace FileImporter
}  // namespace tb::app
