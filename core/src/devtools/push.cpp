/*
 * Sends a set of named secrets to a hosting or CI service and keeps the saved targets that say
 * where they go. A typed spec becomes a Provider, set_target stores it in a project's manifest,
 * and resolve_credential finds the token for it. The push then turns item names into service
 * names, works out what to set and what to remove, and hands both to one routine per provider;
 * these share Http::send. Its result carries the names now held at the service, and the next push
 * needs them to know what it may prune.
 */
#include "devtools/push.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <variant>

#include "api.hpp"
#include "devtools/openssh_key.hpp"
#include "item_fields.hpp"
#include "item_ops.hpp"
#include "record_codec.hpp"
#include "text.hpp"
#include "url.hpp"

namespace tb::devtools::push {

using crypto::SecretString;
using secrets::CloudflarePages;
using secrets::CloudflareWorker;
using secrets::Github;
using secrets::Vercel;

namespace {

bool blank(std::string_view s) { return text::trim(s).empty(); }

// Per provider, in the order of Provider's variants.
constexpr std::array<std::string_view, 4> display_names = {"Vercel", "Cloudflare Workers", "Cloudflare Pages",
                                                           "GitHub Actions"};
// The names in these lists are tried in order, so CLOUDFLARE_API_TOKEN is used before CF_API_TOKEN
// when both are set.
constexpr std::array<std::string_view, 1> vercel_vars = {"VERCEL_TOKEN"};
constexpr std::array<std::string_view, 2> cloudflare_vars = {"CLOUDFLARE_API_TOKEN", "CF_API_TOKEN"};
constexpr std::array<std::string_view, 1> github_vars = {"GITHUB_TOKEN"};
// Bytes allowed in one value, indexed like display_names by the variant's index: 64 KiB, 5 KiB, 5
// KiB and 48 KiB. A new provider needs an entry at the same position in both arrays.
constexpr std::array<std::size_t, 4> value_limits = {65'536, 5'120, 5'120, 49'152};

std::unexpected<Error> not_found(std::string what) { return fail(Error::Kind::NotFound, std::move(what)); }

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty input gives one empty piece.
// Callers that don't want blanks drop them themselves. The pieces are views into s and last no
// longer than its text.
std::vector<std::string_view> split_all(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// "{name}" as a quoted literal: `debug_quote` with NUL written "\u{0}" like
// every other non-printable character.
std::string quote_name(std::string_view name) {
    std::string out = "\"";
    auto pieces = split_all(name, '\0');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += "\\u{0}";
        std::string q = debug_quote(pieces[i]);
        out.append(q, 1, q.size() - 2);
    }
    return out + '"';
}

}  // namespace

// ---- targets ----

std::string_view display_name(const Provider& p) { return display_names[p.dest.index()]; }

std::span<const std::string_view> token_vars(const Provider& p) {
    if (std::holds_alternative<Vercel>(p.dest)) return vercel_vars;
    if (std::holds_alternative<Github>(p.dest)) return github_vars;
    return cloudflare_vars;
}

// Splits the text at the first colon into a prefix and a body, cuts a '#' fragment off the body,
// then lets the prefix decide how the body is read. Short prefixes such as gh, cf and cf-pages
// give the same providers as the long ones. The prefix is matched with exact case, and a refusal
// quotes the text as typed, before trimming.
Result<Provider> parse_spec(std::string_view typed) {
    auto refuse = [&] {
        return fail(Error::Kind::Format,
                    fmt::format("{}: expected vercel:PROJECT[@TEAM][#production,preview], "
                                "cloudflare:ACCOUNT_ID/WORKER, cloudflare-pages:ACCOUNT_ID/PROJECT[#preview] or "
                                "github:OWNER/REPO[@ENVIRONMENT]",
                                typed));
    };
    std::string_view text = text::trim(typed);
    auto colon = text.find(':');
    if (colon == std::string_view::npos) return refuse();
    std::string_view prefix = text.substr(0, colon);
    std::string_view body = text.substr(colon + 1);
    std::optional<std::string_view> fragment;
    // The fragment goes first, so the later search for '@' sees just the part before '#'. In
    // "vercel:shop@acme#preview" the body becomes "shop@acme" and the fragment "preview".
    if (auto hash = body.find('#'); hash != std::string_view::npos) {
        fragment = body.substr(hash + 1);
        body = body.substr(0, hash);
    }
    // "ACCOUNT/NAME", both parts not blank.
    auto pair = [&](std::string_view s) -> std::optional<std::pair<std::string, std::string>> {
        // Only the first slash divides: "a/b/c" gives "a" and "b/c". The parts are copied out
        // because they outlive the typed text.
        auto slash = s.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        auto a = s.substr(0, slash), b = s.substr(slash + 1);
        if (blank(a) || blank(b)) return std::nullopt;
        return std::pair{std::string(a), std::string(b)};
    };

    if (prefix == "vercel") {
        Vercel v;
        if (auto at = body.find('@'); at != std::string_view::npos) {
            v.project = body.substr(0, at);
            v.team = std::string(body.substr(at + 1));
        } else {
            v.project = body;
        }
        if (blank(v.project)) return refuse();
        // No fragment means production. With one, "production, preview" gives two targets: pieces
        // are trimmed, empty ones are passed over, and a single unknown name refuses the whole
        // spec.
        if (!fragment) {
            v.targets = {"production"};
        } else {
            for (auto piece : split_all(*fragment, ',')) {
                piece = text::trim(piece);
                if (piece.empty()) continue;
                if (piece != "production" && piece != "preview" && piece != "development") return refuse();
                v.targets.emplace_back(piece);
            }
        }
        return Provider{std::move(v)};
    }
    if (prefix == "github" || prefix == "gh") {
        Github g;
        std::string_view repo = body;
        if (auto at = body.find('@'); at != std::string_view::npos) {
            repo = body.substr(0, at);
            g.environment = std::string(body.substr(at + 1));
        }
        auto pieces = split_all(repo, '/');
        if (std::ranges::count_if(pieces, [](auto p) { return !blank(p); }) != 2) return refuse();
        g.repo = repo;
        return Provider{std::move(g)};
    }
    if (prefix == "cloudflare" || prefix == "cloudflare-worker" || prefix == "cf") {
        auto parts = pair(body);
        if (!parts) return refuse();
        return Provider{CloudflareWorker{std::move(parts->first), std::move(parts->second)}};
    }
    if (prefix == "cloudflare-pages" || prefix == "cf-pages") {
        auto parts = pair(body);
        if (!parts) return refuse();
        // A Pages target has exactly one environment, so unlike Vercel's list the fragment is
        // compared whole and untrimmed: "production,preview" is refused here.
        std::string env(fragment.value_or("production"));
        if (env != "production" && env != "preview") return refuse();
        return Provider{CloudflarePages{std::move(parts->first), std::move(parts->second), std::move(env)}};
    }
    return refuse();
}

// Writes the long prefix and the defaults in full, so different spellings of one target come out
// alike: "cf-pages:acc/site" parsed and written again is "cloudflare-pages:acc/site#production",
// and "gh:o/r" is "github:o/r".
std::string spec(const Provider& p) {
    struct Spec {
        std::string operator()(const Vercel& v) const {
            return fmt::format("vercel:{}{}#{}", v.project, v.team ? "@" + *v.team : "", fmt::join(v.targets, ","));
        }
        std::string operator()(const CloudflareWorker& w) const {
            return fmt::format("cloudflare:{}/{}", w.account, w.script);
        }
        std::string operator()(const CloudflarePages& pg) const {
            return fmt::format("cloudflare-pages:{}/{}#{}", pg.account, pg.project, pg.environment);
        }
        std::string operator()(const Github& g) const {
            return fmt::format("github:{}{}", g.repo, g.environment ? "@" + *g.environment : "");
        }
    };
    return std::visit(Spec{}, p.dest);
}

Result<void> check_target_name(std::string_view name) {
    // The test goes byte by byte over ASCII ranges, so a letter outside ASCII fails and the limit
    // of 64 counts bytes. The refused name may hold control characters, which is why the message
    // passes it through quote_name.
    bool ok = !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
    if (ok) return {};
    return fail(Error::Kind::Format, fmt::format("invalid target name {}: up to 64 letters, digits, '-', '_' or '.'",
                                                 quote_name(name)));
}

// A new target starts live, never pushed and with no pushed names. set_target replaces the time
// stamp and may restore the push history when it overwrites an entry.
PushTarget make_target(const EnvId& env, Provider provider, std::optional<SecretString> credential,
                       const Clock& clock) {
    return PushTarget{env, std::move(provider), std::move(credential), clock.now(), false, std::nullopt, {}};
}

// Adds a target or overwrites the one of that name, including one marked deleted, which becomes
// live again. The checks all come before the manifest is touched, so a refused call changes
// nothing. The credential is replaced as well: passing none drops the saved one.
Result<void> set_target(secrets::SecretsBook& book, const ProjectId& vault, std::string_view name, const EnvId& env,
                        Provider provider, std::optional<SecretString> credential, const Clock& clock) {
    TRY_VOID(check_target_name(name));
    auto p = book.projects.find(vault);
    if (p == book.projects.end()) return not_found("project");
    secrets::Manifest& m = p->second.manifest;
    auto slot = m.envs.find(env);
    if (slot == m.envs.end() || slot->second.deleted) return not_found("environment");
    PushTarget fresh = make_target(env, std::move(provider), std::move(credential), clock);
    if (auto old = m.push_targets.find(name); old != m.push_targets.end()) {
        // The new stamp is taken from the old one as well as the clock, because merge_targets
        // picks between two copies by updated_at alone unless they are equal.
        fresh.updated_at = item_ops::next_stamp(old->second.updated_at, clock);
        // What a push wrote belongs to the place it went to.
        if (!old->second.deleted && old->second.provider == fresh.provider) {
            fresh.pushed = old->second.pushed;
            fresh.last_pushed_at = old->second.last_pushed_at;
        }
    }
    m.push_targets.insert_or_assign(std::string(name), std::move(fresh));
    return {};
}

Result<void> remove_target(secrets::SecretsBook& book, const ProjectId& vault, std::string_view name,
                           const Clock& clock) {
    auto p = book.projects.find(vault);
    if (p == book.projects.end()) return not_found("project");
    auto& targets = p->second.manifest.push_targets;
    auto t = targets.find(name);
    if (t == targets.end() || t->second.deleted) return not_found(fmt::format("push target {}", name));
    // The entry stays in the map as a deletion mark. Were it erased, merge_targets would see the
    // name missing here and copy the remote's live target back in. The credential has no further
    // use and is dropped.
    t->second.deleted = true;
    t->second.credential.reset();
    t->second.updated_at = item_ops::next_stamp(t->second.updated_at, clock);
    return {};
}

// Takes the newer copy of each target as a whole, with no merging of fields. Equal stamps go to
// the deleted copy, so both sides settle on the deletion whichever of them merges first; two live
// copies with equal stamps leave the local one in place. Names that exist only locally are
// untouched.
void merge_targets(PushTargets& local, const PushTargets& remote) {
    for (const auto& [name, theirs] : remote) {
        auto mine = local.find(name);
        if (mine == local.end()) {
            local.emplace(name, theirs);
            continue;
        }
        const PushTarget& ours = mine->second;
        bool replace = ours.updated_at < theirs.updated_at ||
                       (ours.updated_at == theirs.updated_at && !ours.deleted && theirs.deleted);
        if (replace) mine->second = theirs;
    }
}

// Looks for the token in a fixed order: the saved credential first, either a literal token or a
// reference to a secret, then the provider's variables through lookup. A saved reference that
// leads nowhere is an error and does not fall back to the variables, so a push can't quietly run
// under another account's token.
Result<SecretString> resolve_credential(const secrets::SecretsBook& book, const ProjectId& vault,
                                        const PushTarget& target, const EnvLookup& lookup) {
    const std::string_view provider = display_name(target.provider);
    if (target.credential && !blank(target.credential->view())) {
        std::string_view saved = text::trim(target.credential->view());
        auto ref = item_fields::SecretRef::parse(saved);
        // Anything that does not parse as a reference is the token itself, without the white space
        // around it.
        if (!ref) return SecretString(saved);
        auto own = book.projects.find(vault);
        if (own == book.projects.end()) return not_found("project");
        // A reference that names no vault is read from the target's own project, which is why that
        // project's name has to be looked up first.
        auto [read_vault, env] = TRY(book.resolve_vault(ref->vault.value_or(own->second.manifest.name)));
        secrets::EnvData data = book.env_data(read_vault, env);
        const secrets::SecretItem* item = data.get(ref->name);
        if (item && !ref->field) return item->value;
        if (item) {
            if (auto part = item->field(*ref->field)) {
                SecretString token(*part);
                // The token has its own copy by now; the plain buffer the field came in is wiped
                // before it is released. The variable values below are treated the same way, blank
                // ones included.
                crypto::wipe(part->data(), part->size());
                return token;
            }
        }
        // A missing item and an item without the requested field end in the same error.
        return not_found(fmt::format("item {} in {} (API token for {})", ref->name, data.project_name, provider));
    }
    for (std::string_view var : token_vars(target.provider)) {
        auto value = lookup(var);
        if (!value) continue;
        SecretString token(*value);
        crypto::wipe(value->data(), value->size());
        // A variable that is set but blank counts as unset, so an empty CLOUDFLARE_API_TOKEN still
        // lets CF_API_TOKEN be used.
        if (!blank(token.view())) return token;
    }
    return fail(Error::Kind::Other,
                fmt::format("no API token for {}: save one with the target, point it at a secret (tb://\u2026), or set {}",
                            provider, fmt::join(token_vars(target.provider), " or ")));
}

// ---- small pieces of the push ----

Endpoints Endpoints::defaults() {
    return {"https://api.vercel.com", "https://api.cloudflare.com/client/v4", "https://api.github.com"};
}

// The error string is the reason shown beside the item in the report's skipped list, not a failure
// of the push.
std::expected<std::string, std::string> provider_name(const Provider& p, std::string_view item) {
    if (!item_fields::is_env_var_name(item)) return std::unexpected("not a variable name");
    if (!std::holds_alternative<Github>(p.dest)) return std::string(item);
    std::string upper(item);
    // Upper case is applied before the reserved prefix is tested, so "github_token" is refused
    // just like "GITHUB_TOKEN". Two items may also meet in one name here, which the push settles
    // when it fills its map.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper.starts_with("GITHUB_")) return std::unexpected("GitHub reserves names starting with GITHUB_");
    return upper;
}

// Encrypts a value so that only the holder of the repository's private key can read it. The result
// is the base64 of the ephemeral public key (32 bytes), the authentication tag (16) and the
// ciphertext, so a 10-byte value seals to 58 bytes. Each call draws a new key pair, so the same
// value never seals to the same text twice in practice.
Result<std::string> seal_for_github(std::span<const std::uint8_t, 32> public_key, std::string_view value) {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure.
    if (sodium_init() < 0) crypto::fatal("libsodium cannot start");
    // crypto_box_seal's own construction, with the ephemeral key drawn from
    // the process's one random source instead of libsodium's.
    crypto::SecretBytes seed = [] {
        auto r = crypto::random_bytes(crypto_box_SEEDBYTES);
        crypto::SecretBytes s(r.begin(), r.end());
        crypto::wipe(r.data(), r.size());
        return s;
    }();
    std::array<std::uint8_t, crypto_box_PUBLICKEYBYTES> epk{};
    crypto::SecretBytes esk(crypto_box_SECRETKEYBYTES);
    crypto_box_seed_keypair(epk.data(), esk.data(), seed.data());
    std::array<std::uint8_t, crypto_box_NONCEBYTES> nonce{};
    crypto_generichash_state h;
    // The nonce is the unkeyed BLAKE2b hash of both public keys, ephemeral first. The receiver
    // computes it again from the same two keys, so it is not sent. The 24-byte length is itself an
    // input to BLAKE2b: cutting a longer digest short would give another nonce and the value could
    // not be opened.
    crypto_generichash_init(&h, nullptr, 0, nonce.size());
    crypto_generichash_update(&h, epk.data(), epk.size());
    crypto_generichash_update(&h, public_key.data(), public_key.size());
    crypto_generichash_final(&h, nonce.data(), nonce.size());
    crypto::Bytes sealed(crypto_box_SEALBYTES + value.size());
    std::copy(epk.begin(), epk.end(), sealed.begin());
    // Writes the tag and ciphertext right behind the ephemeral key. It fails when no usable shared
    // key comes out of the given public key.
    int rc = crypto_box_easy(sealed.data() + epk.size(), reinterpret_cast<const unsigned char*>(value.data()),
                             value.size(), nonce.data(), public_key.data(), esk.data());
    if (rc != 0) return fail(Error::crypto());
    return ssh::base64(sealed);
}

Result<std::vector<std::uint8_t>> b64_std_dec(std::string_view text) {
    std::string_view t = text::trim(text);
    // Room for three bytes per full group of four characters and three more for a partial one: 44
    // characters get 36 bytes, enough for a 32-byte key. The real length is set after decoding.
    std::vector<std::uint8_t> out(t.size() / 4 * 3 + 3);
    std::size_t len = 0;
    // With no end pointer passed, libsodium also fails when characters are left over, so trailing
    // text after the base64 is an error.
    if (sodium_base642bin(out.data(), out.size(), t.data(), t.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return fail(Error::Kind::Format, "bad base64");
    out.resize(len);
    return out;
}

std::string urlenc(std::string_view text) { return url::form_encode(text); }

// ---- HTTP ----

namespace {

std::unexpected<Error> transport(std::string text) { return fail(Error::Kind::Http, std::move(text)); }

// The longest prefix of a body worth decoding for its first 300 characters:
// none of them can reach past 1,200 bytes.
constexpr std::size_t detail_chars = 300;
// The extra four bytes keep a character split by the cut outside the part that is shown: the first
// 300 characters end by byte 1,200 and the cut falls at 1,204.
constexpr std::size_t detail_bytes = detail_chars * 4 + 4;

// The pointer refers into v and is good only while v lives. Null covers a non-object, a missing
// key and a value of another type, so callers need one test.
const json::Value* string_at(const json::Value& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? &*it : nullptr;
}

// Tries the message inside "error", then a top-level "message", then the first entry of "errors".
// A body with none of these, or one that is not JSON, is shown as text, cut to 300 characters with
// invalid UTF-8 replaced.
std::string error_detail(std::string_view body) {
    if (auto v = json::parse(body); v && v->is_object()) {
        if (auto e = v->find("error"); e != v->end())
            if (const auto* m = string_at(*e, "message")) return m->get<std::string>();
        if (const auto* m = string_at(*v, "message")) return m->get<std::string>();
        if (auto errs = v->find("errors"); errs != v->end() && errs->is_array() && !errs->empty())
            if (const auto* m = string_at(errs->front(), "message")) return m->get<std::string>();
    }
    std::string lossy = text::utf8_lossy(body.substr(0, detail_bytes));
    return std::string(text::first_chars(lossy, detail_chars));
}

}  // namespace

Result<Http> Http::make(std::string_view token) {
    auto client = api::HttpClient::make(api::api_settings());
    if (!client) return std::unexpected(std::move(client).error());
    return Http{SecretString(text::trim(token)), std::move(*client)};
}

// Sends one request with the token and turns the answer into JSON. A status from 200 to 299 is
// success; any other becomes an API error that keeps the status, which is_404 depends on.
Task<Result<json::Value>> Http::send(api::Method method, std::string url, std::optional<json::Out> body) const {
    // The token goes nowhere but to an https service or one on this computer.
    if (auto ok = api::check_server(url); !ok) co_return std::unexpected(ok.error());
    if (!client) co_return transport("no HTTP client");
    api::HttpRequest req;
    req.method = api::method_name(method);
    req.url = url;
    // Authorization, User-Agent, Accept, the two GitHub headers and Content-Type make six at most.
    // A further header needs a larger number here, or growth of the vector would move the one
    // holding the token.
    req.headers.reserve(6);  // no header is moved once written
    {
        // Straight into the header's own buffer, which the client wipes.
        auto& bearer = req.headers.emplace_back(api::HttpHeader{"Authorization", {}}).value;
        constexpr std::string_view scheme = "Bearer ";
        // Reserved to the exact length first, so the appends never reallocate and leave part of
        // the token behind in a freed buffer.
        bearer.reserve(scheme.size() + token.size());
        bearer.append(scheme).append(token.view());
    }
    req.headers.push_back({"User-Agent", "tambrel-cli"});
    req.headers.push_back({"Accept", "application/json"});
    // The second test covers a GitHub endpoint whose address does not contain "github": the paths
    // built by push_github hold "/repos/".
    if (url.find("github") != std::string::npos || url.find("/repos/") != std::string::npos) {
        req.headers.push_back({"Accept", "application/vnd.github+json"});
        req.headers.push_back({"X-GitHub-Api-Version", "2022-11-28"});
    }
    if (body) {
        req.headers.push_back({"Content-Type", "application/json"});
        req.body.emplace(body->view());
    }
    auto answer = co_await client->send(std::move(req));
    if (!answer) co_return std::unexpected(std::move(answer).error());
    if (answer->status >= 200 && answer->status <= 299) {
        auto v = json::parse(answer->body);
        // A success whose body is not JSON, such as the empty one of a 204, gives a null value
        // instead of an error. Callers that need fields from the reply check for them.
        co_return v ? std::move(*v) : json::Value();
    }
    // The query is left out of the error text, so a team id does not show up in messages.
    std::string shown = url.substr(0, url.find('?'));
    co_return std::unexpected(Error::api(
        answer->status, fmt::format("{} {}: {}", api::method_name(method), shown, error_detail(answer->body))));
}

// ---- the push ----

namespace {

using api::Method;
// Name at the service → value.
using Desired = std::map<std::string, const SecretString*>;

// A path segment: urlenc, and never one the URL parser would fold into its
// neighbours ("", "." and "..").
Result<std::string> segment(std::string_view text) {
    if (text.empty() || text == "." || text == "..")
        return fail(Error::Kind::Format, fmt::format("{} is not a usable path segment", debug_quote(text)));
    return urlenc(text);
}

bool is_404(const Error& e) { return e.is(Error::Kind::Api) && e.status() == 404; }

void key_value(json::Out& out, std::string_view key, std::string_view value) {
    json::write_string(out, key);
    out += ':';
    json::write_string(out, value);
}

// Sets all desired variables with one request, then lists the project's variables to find the ids
// of the removed names, because deletion goes by id and not by name. With nothing removed, the
// listing is not fetched.
Task<Result<void>> push_vercel(const Http& http, const Endpoints& ep, const Vercel& v, const Desired& desired,
                               const std::vector<std::string>& removed) {
    auto project = segment(v.project);
    if (!project) co_return std::unexpected(project.error());
    const std::string team = v.team ? "teamId=" + urlenc(*v.team) : "";
    // The set and list requests already have a query, so the team joins with '&'; the delete
    // request has none and puts the team right after its '?'.
    const std::string team_query = v.team ? "&" + team : "";
    if (!desired.empty()) {
        json::Out body = "[";
        for (const auto& [name, value] : desired) {
            // The body starts as "[", so a length above 1 means an entry has been written and a
            // comma is due.
            if (body.size() > 1) body += ',';
            body += '{';
            key_value(body, "key", name);
            body += ',';
            key_value(body, "value", value->view());
            body += ',';
            key_value(body, "type", "encrypted");
            body += ",\"target\":[";
            for (std::size_t i = 0; i < v.targets.size(); ++i) {
                if (i) body += ',';
                json::write_string(body, v.targets[i]);
            }
            body += "]}";
        }
        body += ']';
        // upsert=true makes the service overwrite a variable that exists, so a repeated push does
        // not fail on names it set before.
        auto r = co_await http.send(Method::Post, fmt::format("{}/v10/projects/{}/env?upsert=true{}", ep.vercel,
                                                              *project, team_query),
                                    std::move(body));
        if (!r) co_return std::unexpected(std::move(r).error());
    }
    if (removed.empty()) co_return Result<void>{};
    auto listed = co_await http.send(
        Method::Get, fmt::format("{}/v9/projects/{}/env?decrypt=false{}", ep.vercel, *project, team_query), {});
    if (!listed) co_return std::unexpected(std::move(listed).error());
    auto envs = listed->is_object() ? listed->find("envs") : listed->end();
    if (!listed->is_object() || envs == listed->end() || !envs->is_array()) co_return Result<void>{};
    for (const auto& env : *envs) {
        const auto* key = string_at(env, "key");
        const auto* id = string_at(env, "id");
        if (!key || !id) continue;
        if (std::ranges::find(removed, key->get_ref<const std::string&>()) == removed.end()) continue;
        // Only a variable that reaches no environment beyond this target's.
        auto reach = env.find("target");
        if (reach == env.end() || !reach->is_array()) continue;
        // With targets of production alone, a variable that reaches production and preview is
        // kept: deleting it would also take it from preview, which this target does not manage.
        bool within = std::ranges::all_of(*reach, [&](const json::Value& t) {
            return !t.is_string() || std::ranges::find(v.targets, t.get_ref<const std::string&>()) != v.targets.end();
        });
        if (!within) continue;
        auto id_part = segment(id->get_ref<const std::string&>());
        if (!id_part) co_return std::unexpected(id_part.error());
        auto r = co_await http.send(Method::Delete,
                                    fmt::format("{}/v9/projects/{}/env/{}?{}", ep.vercel, *project, *id_part, team),
                                    {});
        if (!r) co_return std::unexpected(std::move(r).error());
    }
    co_return Result<void>{};
}

// PUT each desired name, then DELETE each removed one, a 404 taken as gone.
template <class PutBody>
Task<Result<void>> put_then_delete(const Http& http, std::string base, const Desired& desired,
                                   const std::vector<std::string>& removed, PutBody put_body, bool put_by_name) {
    // Sets come before deletions, and the first failure ends the run with earlier requests left in
    // effect. put_by_name chooses where the name goes: into the path for GitHub, or only into the
    // body for Workers, whose PUT goes to the collection itself.
    for (const auto& [name, value] : desired) {
        auto body = put_body(name, *value);
        if (!body) co_return std::unexpected(std::move(body).error());
        std::string url = base;
        if (put_by_name) {
            auto part = segment(name);
            if (!part) co_return std::unexpected(part.error());
            url += "/" + *part;
        }
        auto r = co_await http.send(Method::Put, std::move(url), std::move(*body));
        if (!r) co_return std::unexpected(std::move(r).error());
    }
    for (const auto& name : removed) {
        auto part = segment(name);
        if (!part) co_return std::unexpected(part.error());
        auto r = co_await http.send(Method::Delete, base + "/" + *part, {});
        // The name being absent is the result that was wanted, so a secret someone already deleted
        // by hand does not stop the prune.
        if (!r && !is_404(r.error())) co_return std::unexpected(std::move(r).error());
    }
    co_return Result<void>{};
}

Task<Result<void>> push_worker(const Http& http, const Endpoints& ep, const CloudflareWorker& w,
                               const Desired& desired, const std::vector<std::string>& removed) {
    auto account = segment(w.account);
    auto script = segment(w.script);
    if (!account) co_return std::unexpected(account.error());
    if (!script) co_return std::unexpected(script.error());
    auto body = [](std::string_view name, const SecretString& value) -> Result<json::Out> {
        json::Out out = "{";
        key_value(out, "name", name);
        out += ',';
        key_value(out, "text", value.view());
        out += ',';
        key_value(out, "type", "secret_text");
        out += '}';
        return out;
    };
    co_return co_await put_then_delete(
        http, fmt::format("{}/accounts/{}/workers/scripts/{}/secrets", ep.cloudflare, *account, *script), desired,
        removed, body, false);
}

// Sets and clears all variables in one PATCH, so unlike put_then_delete this sends no request per
// name. With nothing to set or clear it sends none at all.
Task<Result<void>> push_pages(const Http& http, const Endpoints& ep, const CloudflarePages& pg,
                              const Desired& desired, const std::vector<std::string>& removed) {
    if (desired.empty() && removed.empty()) co_return Result<void>{};
    auto account = segment(pg.account);
    auto project = segment(pg.project);
    if (!account) co_return std::unexpected(account.error());
    if (!project) co_return std::unexpected(project.error());
    // Removed names are never desired ones: null clears a variable.
    std::map<std::string_view, const SecretString*> vars;
    for (const auto& [name, value] : desired) vars.emplace(name, value);
    for (const auto& name : removed) vars.emplace(name, nullptr);
    json::Out body = "{\"deployment_configs\":{";
    json::write_string(body, pg.environment);
    body += ":{\"env_vars\":{";
    bool first = true;
    for (const auto& [name, value] : vars) {
        if (!first) body += ',';
        first = false;
        json::write_string(body, name);
        body += ':';
        if (!value) {
            body += "null";
            continue;
        }
        body += '{';
        key_value(body, "type", "secret_text");
        body += ',';
        key_value(body, "value", value->view());
        body += '}';
    }
    // Closes env_vars, the environment, deployment_configs and the outer object, in that order.
    body += "}}}}";
    auto r = co_await http.send(Method::Patch,
                                fmt::format("{}/accounts/{}/pages/projects/{}", ep.cloudflare, *account, *project),
                                std::move(body));
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return Result<void>{};
}

struct GithubKey {
    std::string id;
    std::array<std::uint8_t, 32> key{};
};

Result<GithubKey> github_key(const json::Value& reply) {
    const auto* id = string_at(reply, "key_id");
    if (!id) return fail(Error::Kind::Other, "GitHub returned no public key");
    const auto* key = string_at(reply, "key");
    auto raw = TRY(b64_std_dec(key ? key->get_ref<const std::string&>() : std::string()));
    // Must come before the copy, which writes as many bytes as were decoded into an array of 32.
    if (raw.size() != 32) return fail(Error::Kind::Other, "GitHub public key is not 32 bytes");
    GithubKey out{id->get<std::string>()};
    std::ranges::copy(raw, out.key.begin());
    return out;
}

// Repository and environment secrets differ only in the base path, ".../secrets" against
// ".../environments/{env}/secrets"; the key, the PUTs and the DELETEs all hang off it. Values are
// sealed to the public key fetched from that same base, and the key's id goes along with each one
// so that GitHub can tell which key was used.
Task<Result<void>> push_github(const Http& http, const Endpoints& ep, const Github& g, const Desired& desired,
                               const std::vector<std::string>& removed) {
    auto slash = g.repo.find('/');
    if (slash == std::string::npos) co_return fail(Error::Kind::Format, "repo is OWNER/REPO");
    auto owner = segment(std::string_view(g.repo).substr(0, slash));
    auto name = segment(std::string_view(g.repo).substr(slash + 1));
    if (!owner) co_return std::unexpected(owner.error());
    if (!name) co_return std::unexpected(name.error());
    std::string base = fmt::format("{}/repos/{}/{}", ep.github, *owner, *name);
    if (g.environment) {
        auto env = segment(*g.environment);
        if (!env) co_return std::unexpected(env.error());
        base += "/environments/" + *env;
    }
    base += "/secrets";
    GithubKey key;
    // The key is needed only for sealing. A push that just removes names skips the request, and
    // the body builder below is then never called.
    if (!desired.empty()) {
        auto reply = co_await http.send(Method::Get, base + "/public-key", {});
        if (!reply) co_return std::unexpected(std::move(reply).error());
        auto k = github_key(*reply);
        if (!k) co_return std::unexpected(std::move(k).error());
        key = std::move(*k);
    }
    // Captures key by reference, which holds because this coroutine keeps its frame until
    // put_then_delete has finished.
    auto body = [&key](std::string_view, const SecretString& value) -> Result<json::Out> {
        auto sealed = TRY(seal_for_github(key.key, value.view()));
        json::Out out = "{";
        key_value(out, "encrypted_value", sealed);
        out += ',';
        key_value(out, "key_id", key.id);
        out += '}';
        return out;
    };
    co_return co_await put_then_delete(http, std::move(base), desired, removed, body, true);
}

}  // namespace

// Plans first, then sends: names and sizes are checked, the sets of names are worked out, and only
// then is a token needed. The arguments are taken by value so that they live in the coroutine's
// frame across the waits; desired keeps pointers into values, and provider refers into target. On
// a failed request the caller gets the error alone, without a new pushed list.
Task<Result<PushResult>> push(std::string name, SecretString token, PushTarget target, Values values,
                              Endpoints endpoints, bool prune, bool dry_run) {
    const Provider& provider = target.provider;
    const std::size_t limit = value_limits[provider.dest.index()];
    PushResult out;
    out.report.target = std::move(name);
    out.report.provider = display_name(provider);
    out.report.dry_run = dry_run;

    Desired desired;
    for (const auto& [item, value] : values) {
        auto at_service = provider_name(provider, item);
        if (!at_service) {
            out.report.skipped.emplace(item, std::move(at_service).error());
            continue;
        }
        // A value of exactly the limit passes. An oversized one is reported as skipped and the
        // rest of the push goes on.
        if (value.size() > limit) {
            out.report.skipped.emplace(
                item, fmt::format("larger than {} KiB, the {} limit", limit / 1024, out.report.provider));
            continue;
        }
        // Later names win: "api_key" over "API_KEY" at GitHub.
        desired.insert_or_assign(std::move(*at_service), &value);
    }
    std::vector<std::string> removed;
    // Only names an earlier push recorded can be removed, so variables set at the service by other
    // means are left alone. With A and B recorded and A desired now, B is removed.
    if (prune)
        for (const auto& was : target.pushed)
            if (!desired.contains(was)) removed.push_back(was);
    for (const auto& [n, v] : desired) out.report.set.push_back(n);
    out.report.removed = removed;
    // Without prune the set only grows; a dry run leaves it as it was.
    if (!prune || dry_run) out.pushed = target.pushed;
    if (dry_run) co_return out;
    // With A and B recorded and A and C desired, a plain push records A, B and C; with prune the
    // old names were not copied above, so it records A and C.
    out.pushed.insert(out.report.set.begin(), out.report.set.end());
    // Placed after the dry-run return, so a dry run works without a token and sends nothing.
    if (blank(token.view())) co_return fail(Error::Kind::Other, fmt::format("no API token for {}", out.report.provider));
    auto http = Http::make(token.view());
    if (!http) co_return std::unexpected(std::move(http).error());

    Result<void> sent;
    if (const auto* v = std::get_if<Vercel>(&provider.dest)) {
        sent = co_await push_vercel(*http, endpoints, *v, desired, removed);
    } else if (const auto* w = std::get_if<CloudflareWorker>(&provider.dest)) {
        sent = co_await push_worker(*http, endpoints, *w, desired, removed);
    } else if (const auto* pg = std::get_if<CloudflarePages>(&provider.dest)) {
        sent = co_await push_pages(*http, endpoints, *pg, desired, removed);
    } else {
        sent = co_await push_github(*http, endpoints, std::get<Github>(provider.dest), desired, removed);
    }
    if (!sent) co_return std::unexpected(std::move(sent).error());
    co_return out;
}

}  // namespace tb::devtools::push

namespace tb::json {
template struct Codec<devtools::push::PushReport>;
}  // namespace tb::json
