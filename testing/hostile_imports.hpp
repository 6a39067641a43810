// Building blocks of import files for the tests and benchmarks of the import
// budgets: repeated values and ZIP archives as libarchive writes them.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tb::testing {

// `n` copies of `unit`, joined by commas.
inline std::string repeated(std::string_view unit, std::size_t n) {
    std::string out;
    out.reserve(n * (unit.size() + 1));
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += unit;
    }
    return out;
}

// A ZIP archive of the members (name, data), deflated; empty when libarchive
// fails.
inline std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string out;
    auto append = [](archive*, void* to, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(to)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
    };
    archive* a = archive_write_new();
    bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
              archive_write_set_options(a, "zip:compression=deflate") == ARCHIVE_OK &&
              archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
              archive_write_open(a, &out, nullptr, append, nullptr) == ARCHIVE_OK;
    for (const auto& [name, data] : members) {
        if (!ok) break;
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
        archive_entry_free(e);
    }
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok ? out : std::string();
}

}  // namespace tb::testing
