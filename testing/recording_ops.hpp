// A FileOps seam that records each system call with its path or descriptor
// and can fail one of them, for checking the order of durable writes.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store.hpp"

namespace tb::testing {

// Records each call with its path or descriptor, and can fail one of them.
struct RecordingOps : store::FileOps {
    mutable std::vector<std::string> calls;
    mutable std::map<int, std::string> fds;
    std::string fail_at;  // the call name that fails with EIO
    std::function<void(const char*)> on_unlink;
    // How a file name is written down (a random temporary name as a fixed
    // one, say); as it is when unset.
    std::function<std::string(std::string)> name_as;

    std::string named(const char* path) const {
        std::string name = std::filesystem::path(path).filename().string();
        return name_as ? name_as(std::move(name)) : name;
    }

    bool failing(const std::string& name) const {
        if (name != fail_at) return false;
        errno = EIO;
        return true;
    }
    std::string of(int fd) const { return fds.count(fd) ? fds.at(fd) : "?"; }
    int open(const char* path, int flags, mode_t mode) const override {
        std::string what = named(path);
        if (flags & O_DIRECTORY) what = "dir";
        calls.push_back("open " + what + ((flags & O_EXCL) && (flags & O_NOFOLLOW) && (flags & O_CREAT) ? " excl" : ""));
        if (failing("open " + what)) return -1;
        int fd = store::FileOps::open(path, flags, mode);
        if (fd >= 0) fds[fd] = what;
        return fd;
    }
    ssize_t write(int fd, const void* data, std::size_t n) const override {
        calls.push_back("write " + of(fd));
        if (failing("write")) return -1;
        return store::FileOps::write(fd, data, n);
    }
    int fchmod(int fd, mode_t mode) const override {
        calls.push_back(fmt::format("fchmod {} {:o}", of(fd), mode));
        if (failing("fchmod")) return -1;
        return store::FileOps::fchmod(fd, mode);
    }
    int fsync(int fd) const override {
        calls.push_back("fsync " + of(fd));
        if (failing("fsync " + of(fd))) return -1;
        return store::FileOps::fsync(fd);
    }
    int close(int fd) const override {
        calls.push_back("close " + of(fd));
        return store::FileOps::close(fd);
    }
    int rename(const char* from, const char* to) const override {
        calls.push_back("rename " + named(from) + " " + named(to));
        if (failing("rename")) return -1;
        return store::FileOps::rename(from, to);
    }
    int unlink(const char* path) const override {
        calls.push_back("unlink " + named(path));
        if (on_unlink) on_unlink(path);
        return store::FileOps::unlink(path);
    }
    int mkdir(const char* path, mode_t mode) const override {
        calls.push_back(fmt::format("mkdir {} {:o}", std::filesystem::path(path).filename().string(), mode));
        return store::FileOps::mkdir(path, mode);
    }
};

}  // namespace tb::testing
