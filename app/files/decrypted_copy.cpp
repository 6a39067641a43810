/*
 * Exports a decrypted copy, asks where it should go and moves it there. save() drops whatever is
 * waiting and starts run(), which awaits the export and opens the dialog; the dialog's callback
 * enters answered(), which moves the file and lets discard() remove the folder. A non-empty copy_
 * means a copy is waiting for an answer, and attempt_ tells a resumed run whether a later save has
 * replaced it.
 */
#include "decrypted_copy.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "files_model.hpp"

namespace tb::app {
namespace {

std::unexpected<AppError> failed(const QString& path, int error) {
    return fail(AppError::Kind::File, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

Expected<void> copy_across(const QByteArray& from, const QByteArray& to) {
    Fd in{::open(from.constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return failed(QString::fromLocal8Bit(from), errno);
    Fd out{::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (out.fd < 0) return failed(QString::fromLocal8Bit(to), errno);
    // The error arrives by value, so the unlink inside cannot overwrite the errno that gets
    // reported.
    auto broken = [&](int error) {
        ::unlink(to.constData());
        return failed(QString::fromLocal8Bit(to), error);
    };
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return broken(errno);
        if (got == 0) break;
        // write may take fewer bytes than asked: after a read of 65536 and a write of 40000, the
        // next round sends 25536 bytes from offset 40000.
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(out.fd, buffer + put, size_t(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return broken(errno);
            put += n;
        }
    }
    if (::fsync(out.fd) != 0) return broken(errno);
    // Taking the descriptor out of the guard keeps its destructor from closing it twice, while the
    // result of close can still be checked. The original is unlinked after fsync and close have
    // both succeeded.
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) != 0) return broken(errno);
    ::unlink(from.constData());
    return {};
}

}  // namespace

Expected<void> move_file(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (::rename(source.constData(), target.constData()) == 0) return {};
    if (errno != EXDEV) return failed(to, errno);
    return copy_across(source, target);
}

void delete_copy_folder(const QString& path) {
    // An empty path would make QDir mean the working directory, and that would be removed instead.
    if (path.isEmpty()) return;
    QDir(QFileInfo(path).path()).removeRecursively();
}

DecryptedCopy::DecryptedCopy(QObject* parent) : QObject(parent) {}

DecryptedCopy::~DecryptedCopy() {
    request_.reset();
    delete_copy_folder(copy_);
}

void DecryptedCopy::save(const VaultFile& file, const QString& bucket) {
    discard();
    run(file, bucket, ++attempt_);
}

// The arguments are values because the coroutine outlives the call in save(). If a second save
// raises attempt_ from 1 to 2 during the export, the first run still holds 1, deletes its own copy
// and leaves busy_ to the second.
QCoro::Task<> DecryptedCopy::run(VaultFile file, QString bucket, quint64 attempt) {
    QPointer self(this);
    setBusy(true);
    auto copy = co_await FilesModel::shared().exportCopy(std::move(file), std::move(bucket));
    // Gone or overtaken by another save: this copy has nobody to wait for.
    if (!self || attempt != attempt_) {
        if (copy) delete_copy_folder(copy->toLocalFile());
        co_return;
    }
    if (!copy) {
        FilesModel::shared().handle(copy.error());
        setBusy(false);
        emit done();
        co_return;
    }
    copy_ = copy->toLocalFile();
    request_ = SaveDialogs::current().save(QFileInfo(copy_).fileName(),
                                           [self](std::optional<QString> path) {
                                               if (self) self->answered(std::move(path));
                                           });
}

void DecryptedCopy::answered(std::optional<QString> path) {
    // After discard() there is nothing to move, so an answer that comes then must not reach
    // move_file with an empty source.
    if (copy_.isEmpty()) return;
    if (path && !path->isEmpty()) {
        if (auto moved = move_file(copy_, *path); !moved) FilesModel::shared().handle(moved.error());
    }
    discard();
    emit done();
}

void DecryptedCopy::discard() {
    request_.reset();
    delete_copy_folder(std::exchange(copy_, QString()));
    setBusy(false);
}

void DecryptedCopy::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

}  // namespace tb::app
