#include "host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "runtime.hpp"
#include "store.hpp"

namespace tb::service::host::imp {
namespace fs = std::filesystem;

namespace {

std::unexpected<Failure> os_failure(int err = errno) {
    return std::unexpected(Failure::io(std::error_code(err, std::generic_category())));
}

// The core's file errors, in the system's own words as the host gives its
// own.
std::unexpected<Failure> host_failure(Error e) {
    if (e.is(Error::Kind::Io)) return std::unexpected(Failure::platform(e.message()));
    return std::unexpected(Failure(std::move(e)));
}

// Closes on scope exit unless handed over.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

Outcome<void> write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    auto written = store::atomic_write(path, bytes);
    if (!written) return host_failure(std::move(written).error());
    return {};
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
    auto made = store::make_dirs(path);
    if (!made) return host_failure(std::move(made).error());
    return {};
}

Task<void> sleep(std::chrono::steady_clock::duration d) { return runtime::sleep(d); }

}  // namespace tb::service::host::imp
