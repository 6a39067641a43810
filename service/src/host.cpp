#include "host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime.hpp"

namespace tb::service::host::imp {
namespace fs = std::filesystem;

namespace {

std::unexpected<Failure> os_failure(int err = errno) {
    return std::unexpected(Failure::io(std::error_code(err, std::generic_category())));
}

// Closes on scope exit unless handed over.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

Outcome<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Outcome<void> sync_folder(const fs::path& folder) {
    Fd dir{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0) return os_failure();
    if (::fsync(dir.fd) != 0) return os_failure();
    return {};
}

}  // namespace

fs::path temp_path(const fs::path& path) {
    std::string name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) name += ".tmp";
    else name = name.substr(0, dot + 1) + "tmp";
    return path.parent_path() / name;
}

Outcome<void> write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::path temp = temp_path(path);
    Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, file_mode)};
    if (file.fd < 0) return os_failure();
    // A temporary file left by an earlier failure keeps its old mode.
    if (::fchmod(file.fd, file_mode) != 0) return os_failure();
    TRY_VOID(write_all(file.fd, bytes));
    if (::fsync(file.fd) != 0) return os_failure();
    if (::close(file.release()) != 0) return os_failure();
    if (::rename(temp.c_str(), path.c_str()) != 0) return os_failure();
    return sync_folder(path.parent_path());
}

Outcome<void> write_atomic(const fs::path& path, std::string_view text) {
    return write_atomic(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Outcome<std::vector<std::uint8_t>> read(const fs::path& path) {
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return os_failure();
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (n == 0) return out;
        out.insert(out.end(), buf, buf + n);
    }
}

bool exists(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void remove(const fs::path& path) { ::unlink(path.c_str()); }

Outcome<void> make_dirs(const fs::path& path) {
    if (path.empty()) return {};
    fs::path so_far;
    for (const auto& part : path) {
        so_far /= part;
        if (part.empty() || part == "/") continue;
        if (::mkdir(so_far.c_str(), folder_mode) == 0) continue;
        int err = errno;
        struct stat st;
        if (err == EEXIST && ::stat(so_far.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return os_failure(err == EEXIST ? ENOTDIR : err);
    }
    return {};
}

Task<void> sleep(std::chrono::steady_clock::duration d) { return runtime::sleep(d); }

}  // namespace tb::service::host::imp
