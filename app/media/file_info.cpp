/*
 * Turns a file's record into translated title and value rows, first as a typed list, then as maps
 * that QML can read.
 */
#include "file_info.hpp"

#include <QCoreApplication>
#include <QVariantMap>

#include "dates.hpp"

namespace tb::app {

namespace {
// Free functions have no class to give a translation context, so the titles are looked up under
// "FileInfo".
QString tr(const char* text) { return QCoreApplication::translate("FileInfo", text); }
}  // namespace

QList<InfoRow> fileInfoRows(const VaultFile& file) {
    QList<InfoRow> rows{
        {tr("Name"), file.name},
        {tr("Size"), ByteCount::format(file.size)},
        {tr("Type"), file.mime},
    };
    // Needs both sides: a record with only a width gets no row.
    if (file.width && file.height) {
        rows.append({tr("Dimensions"), QStringLiteral("%1 \u00D7 %2").arg(*file.width).arg(*file.height)});
    }
    if (auto length = file.duration()) rows.append({tr("Length"), *length});
    if (file.takenAt) rows.append({tr("Taken"), DateStyles::longDateTime(*file.takenAt)});
    if (file.importedAt) rows.append({tr("Added"), DateStyles::longDateTime(*file.importedAt)});
    if (file.album) rows.append({tr("Album"), *file.album});
    return rows;
}

QVariantList FileInfoRows::rows(const VaultFile& file) {
    QVariantList out;
    for (const auto& row : fileInfoRows(file)) {
        out.append(QVariantMap{{QStringLiteral("title"), row.title}, {QStringLiteral("value"), row.value}});
    }
    return out;
}

}  // namespace tb::app
