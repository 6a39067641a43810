/*
 * Creates, lists and revokes share links to a vault item, a piece of text or a bucket file. A
 * create command gathers the owner's configuration, note key and client, builds the content, and
 * hands both to make_link, which seals the link locally and then registers it with the server. A
 * file link is registered first and its bytes follow, so a later failure has to revoke it. Listing
 * joins the server's rows with the owner notes, opened with the same note key. The only state
 * shared between calls is the table of web addresses, guarded by its mutex.
 */
#include "team_links.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "book.hpp"
#include "buckets.hpp"
#include "keys.hpp"
#include "params.hpp"
#include "service.hpp"
#include "sharelink.hpp"
#include "team_api.hpp"
#include "text.hpp"
#include "vault.hpp"

namespace tb::service::team_api {
namespace {

using sharelink::LinkFor;
using sharelink::LinkPayload;

// Server base address → the service's web address. Filled on first use and
// kept for the process; the lock is never held across the request.
struct KnownWebUrls {
    // Guards urls. web_url takes it twice, once to look up and once to store, and lets it go in
    // between.
    std::mutex m;
    std::map<std::string, std::string, std::less<>> urls;
};
KnownWebUrls KNOWN;

// Every device of the whole vault derives the same key, so each can read
// the notes of links made on another.
Outcome<Key32> note_key(const VaultConfig& cfg) {
    // Without a master key the create and list commands stop here, before they send any link
    // request. link_revoke needs no note and never asks for this key.
    auto master = cfg.master_key();
    if (!master) return failed("this needs the full vault on this device");
    const Key32 secrets_key = keys::MasterKey(std::move(*master)).secrets_key();
    return sharelink::label_key(secrets_key);
}

// A text parameter that is a secret, trimmed, in wiping memory from its
// first copy; none when absent or blank.
std::optional<crypto::SecretString> secret_opt(const json::Value& params, std::string_view key) {
    // Blank counts as absent: a "text" of two spaces makes link_create look for a vault item, and
    // a blank "password" makes a link without one.
    auto trimmed = trimmed_param(params, key);
    if (!trimmed) return std::nullopt;
    return crypto::SecretString(*trimmed);
}

// What a link shows and protects: the "label" parameter, else the default,
// and the trimmed "password" (blank means none).
struct Shown {
    std::string label;
    std::optional<crypto::SecretString> password;
};
Shown shown(const json::Value& params, std::string fallback_label) {
    return {opt(params, "label").value_or(std::move(fallback_label)), secret_opt(params, "password")};
}

// The payload is what the link opens to. The target and label describe the link to its owner and
// come back in link_row through the owner note.
struct Content {
    LinkPayload payload;
    LinkFor target;
    std::string label;
};

// Finds the vault, then the named item in the slot the vault name resolved to, and copies its
// fields into the payload. A missing parameter, vault or item fails before anything is sent.
Outcome<Content> item_content(const VaultConfig& cfg, const json::Value& params) {
    auto vault_name = TRY(s(params, "vault"));
    auto [vault, slot] = TRY(cfg.secrets.resolve_vault(vault_name));
    auto name = TRY(s(params, "name"));
    // item points into env, so env has to stay alive until the last field is copied.
    const secrets::EnvData env = cfg.secrets.env_data(vault, slot);
    const secrets::SecretItem* item = env.get(name);
    if (!item) return failed("no secret " + name);
    Content c;
    c.payload.title = name;
    c.payload.value = item->value;
    c.payload.username = item->username;
    c.payload.url = item->url;
    if (item->note) c.payload.note = crypto::SecretString(*item->note);
    // An item without an id is noted with an empty one and can then be told only by its vault and
    // name. link_row reads the three fields back under the same names.
    c.target.v = LinkFor::Item{item->id ? item->id->to_string() : "", vault.to_string(), name};
    // Item "API_KEY" in project "web" gets the default label "web/API_KEY". A "label" parameter
    // replaces it in shown.
    c.label = env.project_name + "/" + name;
    return c;
}

// Without a "title" the payload's title stays empty, while the owner's label falls back to "text",
// so the made-up word is not put in the payload.
Content text_content(const json::Value& params, crypto::SecretString text) {
    auto title = opt(params, "title");
    Content c;
    c.payload.title = title.value_or("");
    c.payload.value = std::move(text);
    c.target.v = LinkFor::Text{};
    c.label = title.value_or("text");
    return c;
}

// What the commands that make links start from: the configuration, its
// owner-note key and the signed-in account.
struct LinkOwner {
    // A shared snapshot that stays the same for the whole command, whatever is stored while a
    // request is under way.
    std::shared_ptr<const VaultConfig> cfg;
    Key32 note_key;
    api::ApiClient client;
};
// The full vault is checked before the sign-in, so a device lacking both reports the missing vault
// first.
Outcome<LinkOwner> link_owner(Service& s) {
    auto cfg = TRY(s.cfg());
    auto key = TRY(note_key(*cfg));
    auto client = s.api();
    if (!client) return std::unexpected(std::move(client).error().context("sign in to share links"));
    return LinkOwner{std::move(cfg), std::move(key), std::move(*client)};
}

// The link is kept whole because link_create_file still needs its id and file key for the upload,
// after the URL is settled.
struct Made {
    sharelink::NewLink link;
    LinkTerms terms;
};
// The link on the server, with the terms, label and password of the
// parameters.
Task<Outcome<Made>> make_link(Service& s, const LinkOwner& owner, Content content, const json::Value& params) {
    // Read before the first wait, so the lifetime counts from here and not from when the web
    // address arrived. owner, s and params are references, so the caller must keep them alive
    // until this task ends.
    const LinkTerms terms = link_terms(params, *s.clock);
    auto asking = web_url(owner.client);
    auto base = co_await std::move(asking);
    CO_TRY(base);
    auto [label, password] = shown(params, std::move(content.label));
    std::optional<std::string_view> typed;
    // typed only views the password's memory, so password must outlive the call to create. An
    // empty typed means a link without a password.
    if (password) typed = password->view();
    auto link = sharelink::create(*base, content.payload, typed, terms.views, terms.expires_at, owner.note_key,
                                  label, std::move(content.target), *s.clock);
    // Nothing is on the server yet, so a failure here leaves nothing to revoke. The request that
    // registers the link comes next.
    if (!link) co_return std::unexpected(Failure(std::move(link).error()));
    auto making = owner.client.create_link(link->request);
    auto made = co_await std::move(making);
    if (!made) co_return std::unexpected(Failure(std::move(made).error()));
    co_return Made{std::move(*link), terms};
}

// Both create commands answer with these fields; link_create_file adds the size.
json::Value made_reply(const sharelink::NewLink& link, const LinkTerms& terms) {
    return {{"id", link.request.link_id.to_string()},
            {"url", std::string(link.url.view())},
            {"expires_at", terms.expires_at.rfc3339()},
            {"views", terms.views}};
}

// The revocation's own result is dropped, so the caller hears why the upload or ready call failed
// and not how the cleanup went. The client is taken by value, so the task holds its own copy while
// it waits.
Task<Reply> revoke_after(api::ApiClient client, LinkId link, Failure cause) {
    auto revoking = client.revoke_link(link);
    (void)co_await std::move(revoking);
    co_return std::unexpected(std::move(cause));
}

// Builds a row from what the server knows (info) and what only the owner's note tells (note). All
// rows carry the same keys, with null where a value is absent.
json::Value link_row(const sharelink::LinkInfo& info, const sharelink::OwnerNote& note,
                     const std::optional<std::string>& base) {
    std::optional<std::string> url;
    // A link that is gone has no URL to offer, and without the web address none can be built; both
    // show as null.
    if (!info.gone && base) url = note.url(*base, info.link_id);
    std::string kind;
    json::Value item = nullptr, file = nullptr;
    if (note.target) {
        std::visit(
            [&](const auto& t) {
                using T = std::decay_t<decltype(t)>;
                // The kind is the name the target type itself carries. A text target fills neither
                // item nor file, so both stay null.
                kind = T::op;
                if constexpr (std::is_same_v<T, LinkFor::Item>) item = {{"id", t.id}, {"vault", t.vault}, {"name", t.name}};
                if constexpr (std::is_same_v<T, LinkFor::File>) file = {{"bucket", t.bucket}, {"file", t.file}, {"name", t.name}};
            },
            note.target->v);
    } else if (info.file_size) {
        // Without a target in the note, the server's file size still shows that this is a file
        // link. With neither, kind stays an empty string.
        kind = "file";
    }
    auto or_null = [](const auto& o) { return o ? json::Value(*o) : json::Value(nullptr); };
    return {{"id", info.link_id.to_string()},
            {"label", note.label},
            {"url", or_null(url)},
            {"kind", kind},
            {"item", item},
            {"file", file},
            {"file_size", or_null(info.file_size)},
            {"views", info.views},
            {"max_views", info.max_views},
            {"has_password", info.has_password},
            {"created_at", info.created_at.rfc3339()},
            {"expires_at", info.expires_at.rfc3339()},
            {"last_viewed_at", info.last_viewed_at ? json::Value(info.last_viewed_at->rfc3339()) : json::Value(nullptr)},
            {"gone", info.gone}};
}

}  // namespace

// Answers from the table when it can, else asks the server and stores the answer. A failed request
// stores nothing, so the next call asks again.
Task<Outcome<std::string>> web_url(api::ApiClient client) {
    auto& known = KNOWN;
    {
        // The inner block ends the lock before the wait. A std::mutex must be unlocked by the
        // thread that locked it, and a coroutine may resume on another.
        std::lock_guard lk(known.m);
        if (auto it = known.urls.find(client.base); it != known.urls.end()) co_return it->second;
    }
    auto asking = client.web_info();
    auto info = co_await std::move(asking);
    CO_TRY(info);
    std::lock_guard lk(known.m);
    // Two first calls can both miss the table and both ask; the later answer then simply replaces
    // the earlier one.
    known.urls.insert_or_assign(client.base, info->web_url);
    co_return info->web_url;
}

// Values of the wrong type are not refused but leave the default: "views" of -1 stays 1, and
// "expires_hours" given as the string "5" stays 24.
LinkTerms link_terms(const json::Value& params, const Clock& clock) {
    LinkTerms terms;
    // The const operator[] of a JSON object needs the key to exist, hence the contains test before
    // it.
    const json::Value* views = params.is_object() && params.contains("views") ? &params["views"] : nullptr;
    // A value above 32 bits keeps its low 32 bits.
    if (views && views->is_number_integer() && (views->is_number_unsigned() || views->get<std::int64_t>() >= 0))
        terms.views = static_cast<std::uint32_t>(views->get<std::uint64_t>());
    std::int64_t hours = 24;
    const json::Value* h = params.is_object() && params.contains("expires_hours") ? &params["expires_hours"] : nullptr;
    if (h && h->is_number_integer()) {
        // is_number_integer also holds for unsigned numbers, so the two kinds are told apart here.
        // An unsigned value beyond the signed range leaves the default 24 instead of turning
        // negative.
        if (h->is_number_unsigned()) {
            const auto u = h->get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                hours = static_cast<std::int64_t>(u);
        } else {
            hours = h->get<std::int64_t>();
        }
    }
    // 0 and -5 become 1, and 1000 becomes 720. Clamping before the multiplication also keeps it
    // from overflowing: the largest product is 720 * 3600 = 2592000 seconds.
    hours = std::clamp<std::int64_t>(hours, 1, 720);
    terms.expires_at = clock.now().plus_secs(hours * 3600);
    return terms;
}

// The shared pointer keeps the bucket alive for as long as the upload holds this source, whoever
// else lets go of it.
Task<Result<crypto::Bytes>> BucketFile::read(std::uint64_t offset, std::uint64_t length) {
    auto reading = bucket_->read_range(file_, offset, length);
    co_return co_await std::move(reading);
}

Task<Reply> link_create(Service& s, const json::Value& params) {
    auto owner = link_owner(s);
    CO_TRY(owner);
    // A placeholder that one of the two branches below replaces.
    Outcome<Content> content = Content{};
    // Text wins: when "text" is present and not blank, "vault" and "name" are not looked at.
    if (auto text = secret_opt(params, "text")) content = text_content(params, std::move(*text));
    else content = item_content(*owner->cfg, params);
    CO_TRY(content);
    auto making = make_link(s, *owner, std::move(*content), params);
    auto made = co_await std::move(making);
    CO_TRY(made);
    co_return made_reply(made->link, made->terms);
}

// Everything that can be checked beforehand (bucket, file id, entry, size) comes before make_link,
// so those failures leave no link behind. After it, each failure goes through revoke_after.
Task<Reply> link_create_file(Service& s, const json::Value& params) {
    auto owner = link_owner(s);
    CO_TRY(owner);
    // The qualified name is needed because the parameter s hides the function s.
    auto bucket_name = team_api::s(params, "bucket");
    CO_TRY(bucket_name);
    auto opening = buckets::bucket(s, *bucket_name, false);
    auto bucket = co_await std::move(opening);
    CO_TRY(bucket);
    auto file_text = team_api::s(params, "file");
    CO_TRY(file_text);
    auto file = FileId::parse(*file_text);
    if (!file) co_return std::unexpected(Failure(std::move(file).error()));
    auto finding = (*bucket)->entry(*file);
    auto entry = co_await std::move(finding);
    if (!entry) co_return std::unexpected(Failure(std::move(entry).error()));
    // This one figure goes into the payload, the upload and the reply, so the size the link states
    // is the size handed to the upload.
    auto measuring = (*bucket)->file_len(*file);
    auto size = co_await std::move(measuring);
    if (!size) co_return std::unexpected(Failure(std::move(size).error()));
    if (*size > sharelink::max_file_size)
        co_return std::unexpected(Failure(Error(Error::Kind::Format, "a link can carry files up to 250 MB")));

    // A reference into entry, which stays in this frame until the command ends.
    const auto& meta = entry->meta;
    Content content;
    content.payload.title = meta.name;
    // The payload only describes the file; the bytes travel separately through upload_file, under
    // the link's file key.
    content.payload.file = sharelink::LinkFile{meta.name, *size, meta.mime, sharelink::chunk_size};
    content.target.v = LinkFor::File{(*bucket)->id().to_string(), file->to_string(), meta.name};
    content.label = meta.name;
    auto making = make_link(s, *owner, std::move(content), params);
    auto made = co_await std::move(making);
    CO_TRY(made);

    // From here the link exists: a failed upload or readiness call takes it
    // back before the failure is told.
    const LinkId id = made->link.request.link_id;
    auto uploading = sharelink::upload_file(owner->client, id, made->link.file_key, *size,
                                            std::make_shared<BucketFile>(*bucket, *file));
    auto uploaded = co_await std::move(uploading);
    if (!uploaded) {
        auto revoking = revoke_after(owner->client, id, Failure(std::move(uploaded).error()));
        co_return co_await std::move(revoking);
    }
    // Called only once the whole upload succeeded, so a file cut short is never marked ready.
    auto marking = owner->client.link_file_ready(id);
    auto ready = co_await std::move(marking);
    if (!ready) {
        auto revoking = revoke_after(owner->client, id, Failure(std::move(ready).error()));
        co_return co_await std::move(revoking);
    }
    auto reply = made_reply(made->link, made->terms);
    reply["size"] = *size;
    co_return reply;
}

// Needs the full vault although it only reads, because labels and targets sit in notes that the
// note key opens.
Task<Reply> link_list(Service& s, const json::Value&) {
    auto cfg = s.cfg();
    CO_TRY(cfg);
    auto key = note_key(**cfg);
    CO_TRY(key);
    auto client = s.api();
    CO_TRY(client);
    auto listing = client->links();
    auto links = co_await std::move(listing);
    if (!links) co_return std::unexpected(Failure(std::move(links).error()));
    std::optional<std::string> base;
    // The web address only serves to build URLs, and gone links show none, so a list without live
    // links saves the request.
    if (std::ranges::any_of(*links, [](const sharelink::LinkInfo& l) { return !l.gone; })) {
        auto asking = web_url(*client);
        auto found = co_await std::move(asking);
        // Failing to learn the web address does not fail the list; the rows then carry a null url.
        if (found) base = std::move(*found);
    }
    json::Value rows = json::Value::array();
    for (const auto& info : *links)
        rows.push_back(link_row(info, sharelink::open_note(*key, info.link_id, info.label), base));
    co_return rows;
}

// Works from the id alone and answers null on success. A malformed id fails before any request.
Task<Reply> link_revoke(Service& s, const json::Value& params) {
    auto client = s.api();
    CO_TRY(client);
    auto text = team_api::s(params, "id");
    CO_TRY(text);
    auto id = LinkId::parse(*text);
    if (!id) co_return std::unexpected(Failure(std::move(id).error()));
    auto revoking = client->revoke_link(*id);
    auto revoked = co_await std::move(revoking);
    if (!revoked) co_return std::unexpected(Failure(std::move(revoked).error()));
    co_return nullptr;
}

}  // namespace tb::service::team_api
