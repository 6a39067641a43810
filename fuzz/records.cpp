// Fuzz target for the strict record reader: the first byte picks a record
// (server replies of every family, stored records, items, sealed payloads),
// the rest is its JSON text. Any text reads or is refused with a message; a
// record read writes a text that reads back and writes the same text again.
// The text also goes through the tree reader and the error-body reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "agent_request.hpp"
#include "api.hpp"
#include "autofill/snapshot.hpp"
#include "book.hpp"
#include "devtools/export.hpp"
#include "emergency.hpp"
#include "keys.hpp"
#include "pairing.hpp"
#include "presign_records.hpp"
#include "proto.hpp"
#include "record_codec.hpp"
#include "secrets.hpp"
#include "share.hpp"
#include "sharelink.hpp"
#include "team_records.hpp"
#include "tokens.hpp"
#include "vault.hpp"

namespace {

namespace json = tb::json;

template <class T>
void read_record(std::string_view text) {
    auto plain = json::from_text<T>(text);
    auto placed = json::from_body<T>(text);
    if (plain.has_value() != placed.has_value()) std::abort();
    if (!plain) {
        if (plain.error().message().empty()) std::abort();
        return;
    }
    auto once = json::to_text(*plain);
    auto again = json::from_text<T>(once);
    if (!again || json::to_text(*again) != once) std::abort();
}

using Records =
    std::tuple<tb::proto::MeResp, tb::proto::AuthResp, tb::proto::DeviceStartResp, tb::proto::WebInfoResp,
               tb::proto::LookupResp, tb::proto::VersionResp, tb::proto::VaultResp, tb::proto::PresignResp,
               tb::proto::KeyWrapInfo, tb::proto::BucketInfo, tb::proto::GrantInfo, tb::proto::MailboxItem,
               tb::proto::SecretProjectInfo, tb::proto::SecretEnvInfo, tb::proto::TokenInfo,
               tb::proto::SecretLogEntry, tb::proto::WebhookInfo, tb::proto::WebhookTestResp,
               tb::secrets::SecretItem, tb::secrets::EnvData, tb::secrets::Manifest, tb::secrets::SecretsBook,
               tb::secrets::TokenCache, tb::vault::BucketRecord, tb::vault::SyncedVault,
               tb::keys::DeviceCert, tb::keys::DeviceRevocation, tb::store::S3Config, tb::store::SignedRequest,
               tb::team::SignedRoster, tb::team::TeamState, tb::team::InviteInfo, tb::team::PendingResp,
               tb::team::MyInvite, tb::team::TeamInfo, tb::team::TeamLogEntry, tb::team::TeamKeyResp,
               // New records go last: a seed's first byte keeps its record.
               tb::emergency::ContactInfo, tb::emergency::ContactsResp, tb::emergency::AccessResp,
               tb::emergency::SignedKit, tb::agent_request::RequestInfo, tb::agent_request::ListResp,
               tb::agent_request::WaitListResp, tb::agent_request::AddressResp, tb::agent_request::GrantPackage,
               tb::pairing::SetupOffer, tb::pairing::JoinMsg, tb::pairing::LinkGrant, tb::sharelink::LinkInfo,
               tb::sharelink::LinkMeta, tb::sharelink::LinkPayload, tb::share::SignedGrant, tb::proto::WorkspaceInfo,
               tb::autofill::SaveLoginOp, tb::autofill::SavePasskeyOp, tb::devtools::exports::VaultExport,
               tb::devtools::exports::Envelope, tb::store::S3Op>;

template <std::size_t... I>
void read_one(std::size_t pick, std::string_view text, std::index_sequence<I...>) {
    ((pick == I ? read_record<std::tuple_element_t<I, Records>>(text) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    constexpr std::size_t n = std::tuple_size_v<Records>;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    read_one(data[0] % n, text, std::make_index_sequence<n>{});
    (void)tb::api::error_from(400, text);
    // Any text through the tree reader and the sorted writer.
    if (auto v = json::parse(text)) {
        auto dumped = json::dump(*v);
        if (json::dump(json::parse(dumped).value()) != dumped) std::abort();
    }
    return 0;
}
