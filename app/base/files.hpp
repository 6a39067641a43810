// Small files the front end keeps beside the core's, written so that a
// crash leaves the old content or the new.
#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

#include "app_error.hpp"

namespace tb::app::files {

// The system calls of an atomic write, so tests can watch their order and
// fail any one of them.
struct FileOps {
    virtual ~FileOps() = default;
    virtual int open(const char* path, int flags, mode_t mode) const;
    virtual ssize_t write(int fd, const void* data, size_t n) const;
    virtual int fchmod(int fd, mode_t mode) const;
    virtual int fsync(int fd) const;
    virtual int close(int fd) const;
    virtual int rename(const char* from, const char* to) const;
    virtual int unlink(const char* path) const;
    static const FileOps& system();
};

// Writes the bytes to a fresh temporary sibling (0600), forces it to disk,
// renames it over the target and forces the folder. On any failure the
// temporary file is removed. 0 when it succeeded, else the errno of the call
// that failed.
int write_atomic_errno(const QString& path, const QByteArray& bytes, const FileOps& ops = FileOps::system());
// The same, the error being the failing call's system text, such as
// "Permission denied".
Expected<void> write_atomic_or_error(const QString& path, const QByteArray& bytes,
                                     const FileOps& ops = FileOps::system());
// The same, true when it succeeded.
bool write_atomic(const QString& path, const QByteArray& bytes, const FileOps& ops = FileOps::system());

}  // namespace tb::app::files
