#include "keywrap.hpp"

namespace tb::keywrap {
namespace {

constexpr std::string_view salt = "tambrel";
constexpr std::string_view recovery_aad = "tambrel/key-wrap/recovery/v1";

std::string passkey_aad(std::string_view credential) {
    return "tambrel/key-wrap/passkey/v1|" + std::string(credential);
}

Key32 passkey_kek(const Key32& prf) { return Key32::derive(prf, salt, "tb/wrap/passkey"); }

}  // namespace

crypto::Bytes wrap_for_passkey(const Key32& master, const Key32& prf, std::string_view credential) {
    return crypto::wrap_key(passkey_kek(prf), master, passkey_aad(credential));
}

Result<Key32> unwrap_with_passkey(const Key32& prf, std::string_view credential, crypto::BytesView wrap) {
    return crypto::unwrap_key(passkey_kek(prf), wrap, passkey_aad(credential));
}

crypto::Bytes wrap_for_recovery(const Key32& master, const recovery::RecoveryCode& code) {
    return crypto::wrap_key(code.kek(), master, recovery_aad);
}

Result<Key32> unwrap_with_recovery(const recovery::RecoveryCode& code, crypto::BytesView wrap) {
    return crypto::unwrap_key(code.kek(), wrap, recovery_aad);
}

Key32 local_key_from_prf(const Key32& prf) { return Key32::derive(prf, salt, "tb/local/passkey"); }

std::string key_wrap_signing_bytes(std::string_view kind, std::string_view credential, std::string_view wrapped) {
    std::string out = "tambrel/key-wrap/v1|";
    out.append(kind).append("|").append(credential).append("|").append(wrapped);
    return out;
}

}  // namespace tb::keywrap
