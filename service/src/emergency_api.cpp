/*
 * Serves the "emergency_" commands: it keeps the owner's trusted contacts, seals recovery kits to
 * those whose identity is pinned, and gives a contact the buckets opened from a grantor.
 * emergency_call obtains the API client, finds the handler in a table and hands the client over.
 * Sealing runs through emergency_seal, which compares a digest of the bucket names with the one
 * kept in the configuration to decide whether existing kits must be made again. Pins and that
 * digest live in the configuration, while opened buckets sit in a process-wide cache behind a
 * mutex. A bucket must be opened through open_bucket before emergency_bucket can find it.
 */
#include "emergency_api.hpp"

#include <algorithm>
#include <limits>

#include "book.hpp"
#include "cabi.hpp"
#include "emergency.hpp"
#include "emergency_view.hpp"
#include "keys.hpp"
#include "secrets_api.hpp"
#include "service.hpp"
#include "text.hpp"
#include "vault.hpp"

namespace tb::service::emergency_api {

// Clock seconds at which seal_soon last started a sealing. It lives in memory only and starts at
// 0, so the first unforced call after a start is normally not held back.
std::atomic<std::int64_t> LAST_SEAL{0};

namespace {

// A relationship can be seen from either side; only the grantor's side may seal a kit or confirm
// the contact.
bool own(const emergency::ContactInfo& c, const std::string& user_id) { return c.grantor_user_id == user_id; }

// What sealing needs of the open configuration; none on a device that is
// signed out or holds part of the vault only.
struct Sealer {
    std::string user_id;
    // Moved into seal_pending, so one Sealer serves one sealing.
    keys::MasterKey master;
    emergency::Pins pins;
    emergency::BucketNames names;
    // Digest of the names as read at the start; written to the configuration only once sealing has
    // succeeded.
    std::string digest;
    // True when the stored digest equals the current one, so existing kits still carry the current
    // bucket names.
    bool names_unchanged = false;
};

// Copies out what is needed, so the sealing can wait on the network without going back to the
// configuration. A missing account or master key is an empty result and not an error; callers then
// count 0 sealed kits.
Outcome<std::optional<Sealer>> sealer(Service& s) {
    auto cfg = TRY(s.cfg());
    auto master = cfg->master_key();
    if (!cfg->account || !master) return std::nullopt;
    auto [names, digest] = emergency::bucket_names(*cfg);
    const bool unchanged = cfg->emergency_names == digest;
    return Sealer{cfg->account->user_id, keys::MasterKey(std::move(*master)), cfg->emergency_pins,
                  std::move(names), std::move(digest), unchanged};
}

}  // namespace

// Returns how many kits were sealed, 0 when there was nothing to do. It filters the contacts,
// picks one of three cases from the digest and the "sealed" flags, seals, then records the digest.
Task<Outcome<std::size_t>> emergency_seal(Service& s, std::vector<emergency::ContactInfo> contacts) {
    auto with = sealer(s);
    CO_TRY(with);
    if (!*with) co_return std::size_t{0};
    Sealer& w = **with;
    // A contact the owner has not confirmed is nobody to seal to yet.
    std::erase_if(contacts, [&](const auto& c) { return !own(c, w.user_id) || !emergency::confirmed(c, w.pins); });
    const bool any = !contacts.empty();
    const bool any_sealed = std::ranges::any_of(contacts, &emergency::ContactInfo::sealed);
    // True for an empty list as well, so with unchanged names no eligible contact also ends in the
    // early return below.
    const bool all_sealed = std::ranges::all_of(contacts, &emergency::ContactInfo::sealed);
    bool force = false;
    // Unchanged names: only missing kits matter. With one contact sealed and one not, all_sealed
    // is false and sealing goes on without force.
    if (w.names_unchanged) {
        if (all_sealed) co_return std::size_t{0};
    } else if (any_sealed) {
        // The names changed and at least one kit was made with the old ones, so a sealed contact
        // must be sealed again too. If no contact is sealed yet, force stays false because each of
        // them is pending anyway.
        force = true;
    } else if (!any) {
        co_return std::size_t{0};
    }
    auto api = s.api();
    CO_TRY(api);
    auto sealing = emergency::seal_pending(std::move(*api), std::move(w.master), w.user_id, std::move(contacts), w.pins,
                                           w.names, force);
    auto count = co_await std::move(sealing);
    if (!count) co_return std::unexpected(Failure(std::move(count).error()));
    // Comes after the sealing, so a failure leaves the old digest and the next call tries again.
    // If names changed while this waited, the digest stored here is already outdated and the next
    // call notices.
    auto stored = s.update_cfg([&](VaultConfig& c) { c.emergency_names = w.digest; });
    CO_TRY(stored);
    co_return *count;
}

// Best effort: errors from the client, the listing or the sealing are dropped, since there is no
// reply to carry them.
Task<void> emergency_seal_now(Service& s) {
    auto api = s.api();
    if (!api) co_return;
    auto listing = api->emergency_contacts();
    auto contacts = co_await std::move(listing);
    if (!contacts) co_return;
    auto sealing = emergency_seal(s, std::move(contacts->trusted));
    co_await std::move(sealing);
}

// Limits unforced sealing to about once in ten minutes; a forced call skips the limit but still
// restarts the interval.
Task<void> seal_soon(Service& s, bool force) {
    const std::int64_t now = s.clock->now().secs;
    if (force) {
        LAST_SEAL.store(now);
        co_await emergency_seal_now(s);
        co_return;
    }
    // With a last start at 1000, a call at 1599 returns (599) and one at 1600 goes on.
    if (now - LAST_SEAL.load() <= 599) co_return;
    // Set before the work starts, so a failed attempt also uses up the interval.
    LAST_SEAL.store(now);
    // A spawned task keeps a reference to the service after this call returns. Only the instance
    // published in cabi::SERVICE is sealed in the background; for another one the caller waits.
    if (cabi::SERVICE.load(std::memory_order_acquire) == &s) {
        s.runtime().spawn(emergency_seal_now(s));
        co_return;
    }
    co_await emergency_seal_now(s);
}

// ---- the family ----

namespace {

// The offered waiting periods, in days.
constexpr int offered_wait_days[] = {1, 2, 3, 7, 14, 30};
constexpr int default_wait_days = 7;
constexpr int max_contacts = 5;

json::Value contacts_json(const std::vector<emergency::ContactInfo>& contacts) {
    json::Value out = json::Value::array();
    for (const auto& c : contacts) out.push_back(contact_json(c));
    return out;
}

// For contacts this user trusts: adds the pin state. When the configuration cannot be read, the
// list is still shown, judged against no pins. cfg must stay in scope while pins is used.
json::Value own_contacts_json(Service& svc, const std::vector<emergency::ContactInfo>& contacts) {
    auto cfg = svc.cfg();
    const emergency::Pins none;
    const emergency::Pins& pins = cfg ? (*cfg)->emergency_pins : none;
    json::Value out = json::Value::array();
    for (const auto& c : contacts) out.push_back(contact_json(c, pins));
    return out;
}

// Listing also seals what is pending, so a sealing error fails the whole command. The sealing gets
// a copy of the contacts because the reply still needs them.
Task<Reply> emergency_list(Service& svc, api::ApiClient api, const json::Value&) {
    auto fetching = api.emergency_contacts();
    auto contacts = co_await std::move(fetching);
    CO_TRY(contacts);
    auto sealing = emergency_seal(svc, contacts->trusted);
    auto sealed = co_await std::move(sealing);
    CO_TRY(sealed);
    if (*sealed > 0) {
        // the new kits show in the records' "sealed"
        auto again = api.emergency_contacts();
        contacts = co_await std::move(again);
        CO_TRY(contacts);
    }
    co_return json::Value{{"trusted", own_contacts_json(svc, contacts->trusted)},
                          {"trusted_by", contacts_json(contacts->trusted_by)},
                          {"wait_days", offered_wait_days},
                          {"default_wait_days", default_wait_days},
                          {"max_contacts", max_contacts}};
}

// A JSON integer within 64 bits, else the default; its low 32 bits are sent,
// and the service judges the value.
std::int32_t wait_days_of(const json::Value& params) {
    std::int64_t days = default_wait_days;
    if (params.is_object()) {
        auto it = params.find("wait_days");
        if (it != params.end() && it->is_number_integer()) {
            // is_number_integer also holds for unsigned values, and reading one above the signed
            // maximum as signed would turn it negative. Such a value keeps the default of 7.
            if (it->is_number_unsigned()) {
                auto u = it->get<std::uint64_t>();
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    days = static_cast<std::int64_t>(u);
            } else {
                days = it->get<std::int64_t>();
            }
        }
    }
    // Going through unsigned keeps just the low 32 bits: 4294967303 (2^32 + 7) becomes 7, and -1
    // stays -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(days)));
}

// Absent, not a string and blank all mean no language was given; none of them is an error.
std::optional<std::string> lang_of(const json::Value& params) {
    if (!params.is_object()) return std::nullopt;
    auto it = params.find("lang");
    if (it == params.end() || !it->is_string()) return std::nullopt;
    auto lang = text::trim(it->get_ref<const std::string&>());
    if (lang.empty()) return std::nullopt;
    return std::string(lang);
}

Task<Reply> emergency_add(Service& svc, api::ApiClient api, const json::Value& params) {
    emergency::AddContactReq req;
    req.wait_days = wait_days_of(params);
    req.lang = lang_of(params);
    auto email = s(params, "email");
    CO_TRY(email);
    // The address is already trimmed by s(); lower-casing makes spellings that differ only in case
    // the same request.
    req.email = text::lower(*email);
    auto adding = emergency::add_contact(api, std::move(req));
    auto contact = co_await std::move(adding);
    CO_TRY(contact);
    // emergency_seal drops a contact the stored pins do not confirm and returns 0, which leaves
    // the flag as the service reported it.
    auto sealing = emergency_seal(svc, {*contact});
    auto sealed = co_await std::move(sealing);
    CO_TRY(sealed);
    if (*sealed > 0) contact->sealed = true;
    co_return contact_json(*contact);
}

// Pins the contact's identity once the owner has compared its safety
// number out of band, then seals its kit.
Task<Reply> emergency_confirm(Service& svc, api::ApiClient api, const json::Value& params) {
    auto id = s(params, "id");
    CO_TRY(id);
    auto number = s(params, "safety_number");
    CO_TRY(number);
    auto cfg = svc.cfg();
    CO_TRY(cfg);
    if (!(*cfg)->account) co_return failed("sign in first");
    const std::string user_id = (*cfg)->account->user_id;
    auto fetching = api.emergency_contacts();
    auto contacts = co_await std::move(fetching);
    CO_TRY(contacts);
    // The id must belong to a contact this account granted; the same id seen from the other side
    // is answered as unknown.
    auto found = std::ranges::find_if(contacts->trusted, [&](const auto& c) { return c.id == *id && own(c, user_id); });
    if (found == contacts->trusted.end()) co_return failed("no such emergency contact");
    if (!found->grantee_user_id || !found->identity) co_return failed("this contact has no account identity yet");
    // Compared with the number computed from the identity just fetched, and that same identity is
    // pinned below. An identity that changed since the owner read the number therefore fails here
    // and is not pinned.
    if (*number != found->identity->safety_number()) co_return failed("safety number does not match");
    const vault::Grantee pin{*found->grantee_user_id, *found->identity};
    // Must precede the sealing, which reads the pins from the configuration again. An earlier pin
    // for this contact is replaced.
    auto pinned = svc.update_cfg([&](VaultConfig& c) { c.emergency_pins.insert_or_assign(found->id, pin); });
    CO_TRY(pinned);
    // A kit the service holds may be sealed to an identity before this one.
    found->sealed = false;
    // Copied because the move below empties the list that found points into.
    emergency::ContactInfo contact = *found;
    auto sealing = emergency_seal(svc, std::move(contacts->trusted));
    auto sealed = co_await std::move(sealing);
    CO_TRY(sealed);
    contact.sealed = *sealed > 0;
    // The reply is judged against the new pin alone, so the configuration need not be read again.
    co_return contact_json(contact, emergency::Pins{{contact.id, pin}});
}

// One handler for the steps that differ only in a word. A string literal cannot be a template
// argument, so each step is a named array with static storage.
template <const char* Step>
Task<Reply> emergency_step(Service&, api::ApiClient api, const json::Value& params) {
    auto id = s(params, "id");
    CO_TRY(id);
    auto sending = emergency::contact_step(api, *id, Step);
    auto contact = co_await std::move(sending);
    CO_TRY(contact);
    co_return contact_json(*contact);
}
constexpr char request_step[] = "request";
constexpr char approve_step[] = "approve";
constexpr char reject_step[] = "reject";

Task<Reply> emergency_remove(Service& svc, api::ApiClient api, const json::Value& params) {
    auto id = s(params, "id");
    CO_TRY(id);
    auto removing = emergency::remove_contact(api, *id);
    auto removed = co_await std::move(removing);
    CO_TRY(removed);
    // The pin goes only after the service has removed the contact; a failed removal keeps it.
    auto forgotten = svc.update_cfg([&](VaultConfig& c) { c.emergency_pins.erase(*id); });
    CO_TRY(forgotten);
    co_return nullptr;
}

using Command = Task<Reply> (*)(Service&, api::ApiClient, const json::Value&);

// clang-format off
const std::pair<std::string_view, Command> commands[] = {
    {"emergency_list",        emergency_list},
    {"emergency_add",         emergency_add},
    {"emergency_confirm",     emergency_confirm},
    {"emergency_request",     emergency_step<request_step>},
    {"emergency_approve",     emergency_step<approve_step>},
    {"emergency_reject",      emergency_step<reject_step>},
    {"emergency_remove",      emergency_remove},
    {"emergency_open",        view::open},
    {"emergency_files",       view::files},
    {"emergency_thumbnail",   view::thumbnail},
    {"emergency_file_data",   view::file_data},
    {"emergency_file_export", view::file_export},
};
// clang-format on

}  // namespace

// The client is obtained before the name is looked up, so without one even an unknown name gets
// the client's error. The client is moved at most once, since a match ends the loop.
Task<Reply> emergency_call(Service& svc, std::string_view name, const json::Value& params) {
    auto api = svc.api();
    CO_TRY(api);
    for (const auto& [command, run] : commands)
        if (command == name) co_return co_await run(svc, std::move(*api), params);
    co_return std::unexpected(unknown_method(name));
}

// Allocated once and never destroyed, so code still running at process exit can use the cache.
Opened& opened() {
    static Opened& cache = *new Opened;
    return cache;
}

Task<Outcome<std::shared_ptr<bucket::Bucket>>> open_bucket(api::ApiClient api, std::string relationship,
                                                          BucketId bucket, keys::IdentityPublic grantor,
                                                          Key32 files_key) {
    // Built before relationship is moved into the call below.
    std::pair<std::string, BucketId> key{relationship, bucket};
    auto opening = emergency::open_bucket(std::move(api), std::move(relationship), bucket, std::move(grantor),
                                          std::move(files_key));
    auto b = co_await std::move(opening);
    if (!b) co_return std::unexpected(Failure(std::move(b).error()));
    // Declared outside the locked block so that a replaced bucket is released after the mutex is.
    std::shared_ptr<bucket::Bucket> earlier;
    {
        // Taken only after the wait, so the mutex is not held across a suspension. A failed open
        // has returned by now and leaves an earlier entry in place.
        std::lock_guard lock(opened().mutex);
        // A command holding the earlier handle keeps reading through it; this
        // reference goes outside the lock.
        auto& slot = opened().buckets[std::move(key)];
        earlier = std::exchange(slot, *b);
    }
    co_return std::move(*b);
}

// Empties the cache by swapping, which keeps the time under the lock short. Commands that already
// hold a bucket keep it alive through their own reference.
void forget_buckets() {
    std::map<std::pair<std::string, BucketId>, std::shared_ptr<bucket::Bucket>> dropped;
    {
        std::lock_guard lock(opened().mutex);
        dropped.swap(opened().buckets);
    }
    // the buckets go here, outside the lock
}

// Finds a bucket that open_bucket cached under the same relationship id and bucket id; it does not
// open one itself. The returned reference stays valid even if forget_buckets runs meanwhile.
Outcome<std::shared_ptr<bucket::Bucket>> emergency_bucket(Service&, const json::Value& params) {
    auto id = TRY(s(params, "id"));
    auto text = TRY(s(params, "bucket"));
    auto bucket = BucketId::parse(text);
    if (!bucket) return std::unexpected(Failure(std::move(bucket).error()));
    std::lock_guard lock(opened().mutex);
    auto it = opened().buckets.find({id, *bucket});
    if (it == opened().buckets.end()) return failed("list the files first");
    return it->second;
}

// Reads a required text, trimmed at both ends. Params that are no object, an absent key, a value
// that is no string and a blank one all give the same "missing" error, so callers never see an
// empty string.
Outcome<std::string> s(const json::Value& params, std::string_view key) {
    std::string missing = "missing " + std::string(key);
    if (!params.is_object()) return failed(missing);
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return failed(missing);
    auto trimmed = text::trim(it->get_ref<const std::string&>());
    if (trimmed.empty()) return failed(missing);
    return std::string(trimmed);
}

// Every key is present in each reply; an absent optional value is sent as null. The safety number
// is computed from the identity and so is null without one.
json::Value contact_json(const emergency::ContactInfo& c) {
    auto time_or_null = [](const std::optional<Time>& t) { return t ? json::Value(t->rfc3339()) : json::Value(nullptr); };
    return {{"id", c.id},
            {"email", c.email},
            {"grantor_email", c.grantor_email ? json::Value(*c.grantor_email) : json::Value(nullptr)},
            {"wait_days", c.wait_days},
            {"status", std::string(emergency::status_name(c.status))},
            {"sealed", c.sealed},
            {"has_account", c.grantee_user_id.has_value()},
            {"has_identity", c.identity.has_value()},
            {"requested_at", time_or_null(c.requested_at)},
            {"approves_at", time_or_null(c.approves_at)},
            {"created_at", c.created_at.rfc3339()},
            {"grantor_last_active", time_or_null(c.grantor_last_active)},
            {"safety_number", c.identity ? json::Value(c.identity->safety_number()) : json::Value(nullptr)}};
}

// Adds what depends on this device's pins; used where the caller is the one who trusts the
// contact.
json::Value contact_json(const emergency::ContactInfo& contact, const emergency::Pins& pins) {
    json::Value out = contact_json(contact);
    out["confirmed"] = emergency::confirmed(contact, pins);
    out["identity_changed"] = emergency::identity_changed(contact, pins);
    return out;
}

// Turns a book into a reply of live vaults with their items. It takes the book by value because
// normalizing changes it, and the pointers collected below refer into this copy, so the book must
// not be changed after that.
json::Value vaults_json(secrets::SecretsBook book) {
    (void)book.normalize_vaults();
    struct Shown {
        const secrets::Project* vault;
        EnvId env;
        bool is_default;
        std::string key;  // lower-cased name
    };
    // Looked up after normalizing, since its address is compared with the projects in the loop.
    const secrets::Project* personal = book.personal();
    std::vector<Shown> shown;
    for (const auto& [id, p] : book.projects) {
        if (p.manifest.deleted) continue;
        // A vault without a storage slot has no items to show and is left out.
        auto env = p.store();
        if (!env) continue;
        shown.push_back({&p, *env, &p == personal, text::lower(p.manifest.name)});
    }
    // Stable: equal keys keep the book's (id) order.
    std::ranges::stable_sort(shown, [](const Shown& a, const Shown& b) {
        // The default vault leads whatever its name: "work", "Bank" and a default "Personal" come
        // out as Personal, Bank, work.
        if (a.is_default != b.is_default) return a.is_default;
        return a.key < b.key;
    });
    json::Value out = json::Value::array();
    for (const auto& v : shown) {
        const ProjectId& id = v.vault->manifest.id;
        std::vector<std::pair<std::string, json::Value>> items;
        const secrets::EnvData data = book.env_data(id, v.env);
        for (const auto& [name, item] : data.items) {
            // Deleted items and passkeys do not appear in the reply.
            if (item.deleted || item.kind == secrets::ItemKind::passkey) continue;
            json::Value reply = secrets_api::item_json(book, id, v.env, name, item);
            // Sets "totp" to the item's stored text, or null, whatever item_json put there.
            reply["totp"] = item.totp ? json::Value(std::string(item.totp->view())) : json::Value(nullptr);
            items.emplace_back(text::lower(name), std::move(reply));
        }
        // Sorted without regard to case; "Mail" and "mail" have equal keys and keep the order they
        // had in the vault.
        std::ranges::stable_sort(items, [](const auto& a, const auto& b) { return a.first < b.first; });
        json::Value list = json::Value::array();
        for (auto& [key, reply] : items) list.push_back(std::move(reply));
        out.push_back({{"id", id.to_string()},
                       {"name", v.vault->manifest.name},
                       {"default", v.is_default},
                       {"items", std::move(list)}});
    }
    return out;
}

}  // namespace tb::service::emergency_api
