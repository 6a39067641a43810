// Fuzz target for the system's own export document and its
// password-protected envelope. The first byte picks: the plain document,
// the envelope (its key derivation replaced by a fixed key, which must only
// run on settings within the bounds), or a document sealed here into an
// envelope, which opens exactly when the plain document reads.
// Seed corpus: fuzz/seeds/export_doc.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "b64.hpp"
#include "devtools/export.hpp"
#include "devtools/import.hpp"
#include "fixed_keys.hpp"

namespace {

namespace exports = tb::devtools::exports;

tb::Result<tb::crypto::Key32> fixed_key(std::string_view, tb::crypto::BytesView, std::uint32_t m_kib, std::uint32_t t,
                                        std::uint32_t p) {
    if (m_kib > exports::max_m_kib || t > exports::max_t || p > exports::max_p) std::abort();
    return tb::fuzz::key_of(0x55);
}

bool read_plain(tb::crypto::BytesView bytes) {
    auto doc = exports::read_plain(bytes);
    if (!doc) return false;
    std::vector<tb::devtools::import::Imported> out;
    exports::read_into(*doc, out);
    (void)doc->counts();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tb::fuzz::bytes_of;
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    (void)exports::json_kind(rest);
    switch (data[0] % 3) {
    case 0:
        (void)read_plain(bytes_of(rest));
        break;
    case 1:
        (void)exports::decrypt(bytes_of(rest), "password", &fixed_key);
        break;
    default: {
        auto sealed = tb::crypto::seal(tb::fuzz::key_of(0x55), bytes_of(rest), bytes_of(exports::envelope_aad));
        std::string envelope = R"({"format":"tambrel-export-encrypted","version":1,"kdf":{"name":"argon2id",)"
                               R"("m_kib":65536,"t":3,"p":1,"salt":"AAAAAAAAAAAAAAAAAAAAAA"},"data":")" +
                               tb::b64::enc(sealed) + "\"}";
        bool plain = read_plain(bytes_of(rest));
        if (exports::decrypt(bytes_of(envelope), "password", &fixed_key).has_value() != plain) std::abort();
        break;
    }
    }
    return 0;
}
