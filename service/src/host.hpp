// The file system as the service uses it: atomic writes of private files,
// whole-file reads, and the private folders of the data directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "crypto.hpp"
#include "failure.hpp"
#include "task.hpp"

namespace tb::service::host::imp {

// Vault files are readable by their owner only, and so are their folders.
inline constexpr mode_t file_mode = 0600;
inline constexpr mode_t folder_mode = 0700;

// The core's atomic write: through a fresh temporary sibling ("vault.tmp"
// and 8 hex digits), forced to disk before and after the rename, so a crash
// leaves either the old content or the new. A failure may leave the
// temporary file.
Outcome<void> write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Outcome<void> write_atomic(const std::filesystem::path& path, std::string_view text);

Outcome<std::vector<std::uint8_t>> read(const std::filesystem::path& path);
// A file handed in to read, such as an import source: a regular file, not
// reached through a link, of at most `max` bytes ("file too large to
// import"), read into wiping memory.
Outcome<crypto::SecretBytes> read_source(const std::filesystem::path& path, std::size_t max);
bool exists(const std::filesystem::path& path);
// Removes a file; a missing one, or any other error, is ignored.
void remove(const std::filesystem::path& path);

// Creates the folder and its missing parents, each created one private. An
// existing folder is accepted as it is; the empty path creates nothing.
Outcome<void> make_dirs(const std::filesystem::path& path);

// Suspends the calling task on its executor's timer, blocking no thread.
Task<void> sleep(std::chrono::steady_clock::duration d);

}  // namespace tb::service::host::imp
