/*
 * Cleans up the text typed in the files views and passes the actions on to the shared files model,
 * without waiting for the tasks it starts.
 */
#include "file_actions.hpp"

#include "files_model.hpp"

namespace tb::app {
namespace {

// The category also covers spaces such as U+00A0; a line feed is a control character and stays.
bool trimmable(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

// Blank text lets start reach end and yields an empty string, which rename() and moveToAlbum()
// test for.
QString FileActions::trimmed(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && trimmable(text[start])) ++start;
    while (end > start && trimmable(text[end - 1])) --end;
    return text.mid(start, end - start);
}

void FileActions::rename(const VaultFile& file, const QString& bucket, const QString& name) {
    const QString next = trimmed(name);
    if (next.isEmpty()) return;
    FilesModel::shared().rename(file, bucket, next);
}

void FileActions::moveToAlbum(const VaultFile& file, const QString& bucket, const QString& album) {
    const QString next = trimmed(album);
    // With nullopt the model sends no "album" parameter.
    FilesModel::shared().setAlbum({file}, bucket, next.isEmpty() ? std::nullopt : std::optional(next));
}

void FileActions::trash(const VaultFile& file, const QString& bucket) {
    FilesModel::shared().trash({file}, bucket);
}

void FileActions::undo(const FileBanner& banner) { FilesModel::shared().undo(banner); }

}  // namespace tb::app
