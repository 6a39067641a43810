#include "export_folder.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "app_id.hpp"

namespace tb::app::exports {
namespace {

constexpr char copies[] = "tambrel-export";

QString tr(const char* text) { return QCoreApplication::translate("exports", text); }

std::unexpected<AppError> failed(const QString& path, int error) {
    return fail(AppError::Kind::File, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

std::unexpected<AppError> not_private(const QString& path) {
    return fail(AppError::Kind::File, tr("%1 is not a private folder of this user.").arg(path));
}

// An open folder that closes itself.
struct Folder {
    int fd = -1;
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
};

// A folder just opened without following a link: this user's, and 0700.
Expected<void> owned(const Folder& folder, const QString& path) {
    if (folder.fd < 0) return errno == ELOOP || errno == ENOTDIR ? not_private(path) : failed(path, errno);
    struct stat st {};
    if (::fstat(folder.fd, &st) != 0) return failed(path, errno);
    if (st.st_uid != ::geteuid()) return not_private(path);
    // A umask may have taken bits, or an older run left others.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(folder.fd, 0700) != 0) return failed(path, errno);
    return {};
}

// Opens path as a folder of this user's, 0700, following no link at its
// end; the parents are made as needed and path itself 0700.
Expected<void> open_private(const QString& path, Folder& folder) {
    const QByteArray name = QFile::encodeName(path);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(name.toStdString()).parent_path(), ec);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return failed(path, errno);
    folder.fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return owned(folder, path);
}

// A folder 0700 inside an open one: made, or refused when it is there as
// anything else than a folder of this user's.
Expected<void> open_inside(const Folder& parent, const QString& path, const QByteArray& name, bool fresh,
                           Folder& folder) {
    if (::mkdirat(parent.fd, name.constData(), 0700) != 0 && (fresh || errno != EEXIST)) return failed(path, errno);
    folder.fd = ::openat(parent.fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return owned(folder, path);
}

}  // namespace

QString root() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') +
           QLatin1String(app_id) + QLatin1String("/export");
}

Expected<QString> privateRoot() {
    const QString path = root();
    Folder folder;
    if (auto opened = open_private(path, folder); !opened) return std::unexpected(opened.error());
    return path;
}

QString copyName(const QString& name) {
    QString out = name;
    out.replace(QLatin1Char('/'), QLatin1Char('-'));
    // "." and ".." would name the copy's folder or its parent.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return QStringLiteral("file");
    return out;
}

Expected<QString> newCopy(const QString& name) {
    const QString top = root();
    Folder base, shelf, own;
    if (auto opened = open_private(top, base); !opened) return std::unexpected(opened.error());
    const QString shelf_path = top + QLatin1Char('/') + QLatin1String(copies);
    if (auto opened = open_inside(base, shelf_path, copies, false, shelf); !opened)
        return std::unexpected(opened.error());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString own_path = shelf_path + QLatin1Char('/') + id;
    if (auto opened = open_inside(shelf, own_path, id.toLatin1(), true, own); !opened)
        return std::unexpected(opened.error());
    return own_path + QLatin1Char('/') + copyName(name);
}

void purge() {
    const QString top = root();
    // Never made here: a missing root has nothing to empty.
    if (!QFileInfo::exists(top)) return;
    Folder base;
    if (!open_private(top, base)) return;
    const std::filesystem::path at = QFile::encodeName(top).toStdString();
    std::error_code ec;
    // remove_all takes a link away without following it.
    for (const auto& entry : std::filesystem::directory_iterator(at, ec)) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

}  // namespace tb::app::exports
