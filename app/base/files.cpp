/*
 * Replaces a file's content in one step, with each system call going through FileOps.
 * write_atomic_errno() does the work and the other two writers only reshape its errno. Most calls
 * are preceded by clearing errno, so that failure() reports that call's own error and not an older
 * one. The first error is kept and skips the later steps, except closing and removing the
 * temporary file.
 */
#include "files.hpp"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tb::app::files {

// The leading :: picks the system's function; without it each of these members would call itself.
int FileOps::open(const char* path, int flags, mode_t mode) const { return ::open(path, flags, mode); }
ssize_t FileOps::write(int fd, const void* data, size_t n) const { return ::write(fd, data, n); }
int FileOps::fchmod(int fd, mode_t mode) const { return ::fchmod(fd, mode); }
int FileOps::fsync(int fd) const { return ::fsync(fd); }
int FileOps::close(int fd) const { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) const { return ::rename(from, to); }
int FileOps::unlink(const char* path) const { return ::unlink(path); }

const FileOps& FileOps::system() {
    static const FileOps ops;
    return ops;
}

namespace {

// The errno of a call that failed, or EIO when it set none.
int failure() { return errno != 0 ? errno : EIO; }

// 0, or the errno of the write that failed.
int write_all(const FileOps& ops, int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        errno = 0;
        const ssize_t n = ops.write(fd, at, size_t(left));
        // A signal came before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure();
        // Writing nothing without an error would keep this loop going forever, so it counts as a
        // failure.
        if (n == 0) return EIO;
        // A write may take only part: of 10 bytes, a result of 4 leaves 6 for the next turn.
        at += n;
        left -= n;
    }
    return 0;
}

// A new file beside the target, named with random digits; -1 when none
// could be made.
int open_temporary(const FileOps& ops, const QByteArray& target, QByteArray& name) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The name stays in the target's folder because rename() can't cross file systems.
        name = target + ".tmp" + QByteArray::number(QRandomGenerator::system()->generate(), 16);
        errno = 0;
        const int fd = ops.open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes a name already taken fail with EEXIST, and only that is worth another name.
        // The caller reads errno after a -1, so nothing here may change it on the way out.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// 0, or the errno of the call that failed.
int sync_folder(const FileOps& ops, const QByteArray& folder) {
    errno = 0;
    const int fd = ops.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return failure();
    errno = 0;
    int error = ops.fsync(fd) == 0 ? 0 : failure();
    errno = 0;
    if (ops.close(fd) != 0 && error == 0) error = failure();
    return error;
}

}  // namespace

int write_atomic_errno(const QString& path, const QByteArray& bytes, const FileOps& ops) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary;
    const int fd = open_temporary(ops, target, temporary);
    if (fd < 0) return failure();
    // The mode is set again in case a umask took bits the file needs.
    errno = 0;
    int error = ops.fchmod(fd, 0600) == 0 ? 0 : failure();
    if (error == 0) error = write_all(ops, fd, bytes);
    errno = 0;
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on a file with missing bytes.
    if (error == 0 && ops.fsync(fd) != 0) error = failure();
    errno = 0;
    // Closes even after a failure so the descriptor is not leaked, but does not replace an earlier
    // error.
    if (ops.close(fd) != 0 && error == 0) error = failure();
    errno = 0;
    if (error == 0 && ops.rename(temporary.constData(), target.constData()) != 0) error = failure();
    if (error != 0) {
        ops.unlink(temporary.constData());
        return error;
    }
    // The rename is a change to the folder, which needs its own sync to last. An error from here
    // comes after the target already holds the new content.
    return sync_folder(ops, QFile::encodeName(QFileInfo(path).absolutePath()));
}

Expected<void> write_atomic_or_error(const QString& path, const QByteArray& bytes, const FileOps& ops) {
    if (const int error = write_atomic_errno(path, bytes, ops))
        return fail(AppError::Kind::File, QString::fromLocal8Bit(std::strerror(error)));
    return {};
}

bool write_atomic(const QString& path, const QByteArray& bytes, const FileOps& ops) {
    return write_atomic_errno(path, bytes, ops) == 0;
}

}  // namespace tb::app::files
