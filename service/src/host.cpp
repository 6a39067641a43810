#include "host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // Sized from the file, with one byte of room that sees a file grown
    // meanwhile: a large vault is read into one buffer, never regrown.
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return os_failure();
    std::vector<std::uint8_t> out(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 : 65536);
    std::size_t at = 0;
    for (;;) {
        if (at == out.size()) out.resize(out.size() * 2);
        ssize_t n = ::read(file.fd, out.data() + at, out.size() - at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (n == 0) break;
        at += static_cast<std::size_t>(n);
    }
    out.resize(at);
    return out;
}

Outcome<crypto::SecretBytes> read_source(const fs::path& path, std::size_t max) {
    // Non-blocking, so a FIFO cannot hold the open; never through a link.
    Fd file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return os_failure();
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return os_failure();
    if (!S_ISREG(st.st_mode)) return failed("not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > max) return failed("file too large to import");
    crypto::SecretBytes out(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    for (;;) {
        // One byte of room past the end sees a file that grew meanwhile.
        if (at == out.size()) {
            if (out.size() >= max + 1) return failed("file too large to import");
            out.resize(std::min(max + 1, std::max<std::size_t>(out.size() * 2, 65536)));
        }
        ssize_t n = ::read(file.fd, out.data() + at, out.size() - at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (n == 0) break;
        at += static_cast<std::size_t>(n);
        if (at > max) return failed("file too large to import");
    }
    out.resize(at);
    return out;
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
