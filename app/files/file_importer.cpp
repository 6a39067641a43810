/*
 * Gathers a file's media facts on a worker thread and sends them with its path to the core.
 * importOne() awaits describe(), lets importParams() build the JSON and then makes the call; the
 * file's content is not part of the parameters.
 */
#include "file_importer.hpp"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include "base64url.hpp"
#include "core.hpp"

namespace tb::app::FileImporter {

// The lambda owns its copy of the path, so the worker does not depend on the caller's URL.
QCoro::Task<Info> describe(QUrl url) {
    const QString path = url.toLocalFile();
    // Named, here and below: g++ 12 destroys temporaries of a co_await twice.
    QFuture<Info> found = QtConcurrent::run([path] { return media::describe(path); });
    co_return co_await found;
}

QJsonObject importParams(const ImportItem& item, const QString& bucket, const std::optional<QString>& album,
                         const Info& info, const QDateTime& now) {
    const QString path = item.url.toLocalFile();
    QJsonObject params{{"bucket", bucket}, {"path", path}, {"name", item.name}};
    // A fact that is not known leaves its key out instead of sending null.
    if (info.mime) params.insert("mime", *info.mime);
    if (album) params.insert("album", *album);
    if (info.thumb)
        params.insert("thumb", toBase64Url(*info.thumb));
    if (info.width) params.insert("width", *info.width);
    if (info.height) params.insert("height", *info.height);
    if (info.durationMs) params.insert("duration_ms", *info.durationMs);
    // The date recorded in the media wins over the file's modification time, which is invalid if
    // the file has vanished.
    QDateTime taken = info.takenAt ? *info.takenAt : QFileInfo(path).lastModified();
    if (!taken.isValid()) taken = now;
    // Whole seconds in UTC with "Z".
    params.insert("taken_at", taken.toUTC().toString(Qt::ISODate));
    return params;
}

// clock is held by reference and read after the first suspension, so a clock passed in must
// outlive the task.
QCoro::Task<Expected<void>> importOne(ImportItem item, QString bucket, std::optional<QString> album,
                                      const Clock& clock) {
    QCoro::Task<Info> describing = describe(item.url);
    const Info info = co_await std::move(describing);
    QJsonObject params = importParams(item, bucket, album, info, clock.wall());
    QString method = QStringLiteral("import_file");
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    co_return Expected<void>{};
}

}  // namespace tb::app::FileImporter
