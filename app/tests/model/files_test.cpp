// The atomic write's reason for a failure: the errno of the call that
// failed, with the target untouched and no temporary file left behind.
#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>

#include "files.hpp"
#include "testing.hpp"

namespace files_test {

namespace files = tb::app::files;

// Fails one call with an errno of its own; the others run.
struct FailingOps final : files::FileOps {
    // A name that matches no call, such as "none", lets everything run.
    std::string call;
    int error = 0;
    // errno is set only on a match and just before the override returns -1, with the real call
    // skipped, so nothing can overwrite it in between.
    bool failing(const char* name) const {
        if (call != name) return false;
        errno = error;
        return true;
    }
    int open(const char* path, int flags, mode_t mode) const override {
        // Both the temporary file and the folder are opened through here; the flag tells them
        // apart so that either can fail alone.
        return failing((flags & O_DIRECTORY) ? "open folder" : "open") ? -1 : FileOps::open(path, flags, mode);
    }
    ssize_t write(int fd, const void* data, size_t n) const override {
        return failing("write") ? -1 : FileOps::write(fd, data, n);
    }
    int fchmod(int fd, mode_t mode) const override { return failing("fchmod") ? -1 : FileOps::fchmod(fd, mode); }
    int fsync(int fd) const override { return failing("fsync") ? -1 : FileOps::fsync(fd); }
    int rename(const char* from, const char* to) const override {
        return failing("rename") ? -1 : FileOps::rename(from, to);
    }
};

TEST(WriteAtomic, TellsTheErrnoOfTheCallThatFailed) {
    struct Case {
        const char* call;
        int error;
        bool replaced;
    };
    // The folder is opened after the rename, so that row reports an error although the target
    // already holds the new content. All the earlier failures leave the old content in place.
    const Case cases[] = {
        {"open", EACCES, false},  {"fchmod", EPERM, false}, {"write", ENOSPC, false},
        {"fsync", EIO, false},    {"rename", EXDEV, false}, {"open folder", EMFILE, true},
        {"none", 0, true},
    };
    for (const Case& c : cases) {
        const tb::testing::TempDir dir;
        const QString folder = QString::fromStdString(dir.path().string());
        const QString path = folder + "/kit.pdf";
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        FailingOps ops;
        ops.call = c.call;
        ops.error = c.error;
        // An errno of 0 stands for success. Both functions run with the same failing call, and
        // their texts differ, so reading "newer" afterwards shows that the second write also
        // replaced the file.
        EXPECT_EQ(files::write_atomic_errno(path, "new", ops), c.error) << c.call;
        EXPECT_EQ(files::write_atomic(path, "newer", ops), c.error == 0) << c.call;
        QFile now(path);
        ASSERT_TRUE(now.open(QIODevice::ReadOnly));
        EXPECT_EQ(now.readAll(), c.replaced ? "newer" : "old") << c.call;
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"kit.pdf"}) << c.call;
    }
}

}  // namespace files_test
