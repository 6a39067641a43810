#include "devtools/export.hpp"

#include <argon2.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "b64.hpp"
#include "devtools/import.hpp"
#include "record_codec.hpp"
#include "text.hpp"

namespace tb::json {
template struct Codec<devtools::exports::ExportVault>;
template struct Codec<devtools::exports::ExportProject>;
template struct Codec<devtools::exports::ExportCounts>;
template struct Codec<devtools::exports::VaultExport>;
template struct Codec<devtools::exports::Kdf>;
template struct Codec<devtools::exports::Envelope>;
}  // namespace tb::json

namespace tb::devtools::exports {

using crypto::BytesView;
using secrets::ItemKind;

namespace {

// What a file says it is, read before the rest so that a file of another
// kind or a newer version is named as such rather than by whatever member
// its shape lacks.
struct Head {
    std::string format;
    std::uint32_t version = 0;

    static constexpr std::string_view json_name = "Head";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("format", &Head::format), req("version", &Head::version)};
    }
};

constexpr std::string_view newer_app = "this export was made by a newer tambrel; update the app first";

std::string_view without_bom(BytesView bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

Error not_an_export(const Error& reading) {
    return Error(Error::Kind::Format, "not a tambrel export: " + reading.message());
}

template <class T>
Result<T> read_record(std::string_view text) {
    auto r = json::from_body<T>(text);
    if (!r) return fail(not_an_export(r.error()));
    return r;
}

// Checks the head for `format`; the full record is read only after it.
Result<void> check_head(std::string_view text, std::string_view format, std::string_view other_format) {
    auto head = TRY(read_record<Head>(text));
    if (head.format != format) return fail(Error::Kind::Format, std::string(other_format));
    if (head.version > document_version) return fail(Error::Kind::Format, std::string(newer_app));
    return {};
}

}  // namespace

// ---- the document ----

Result<Items> UniqueItems::read(json::Cursor& c) {
    using json::Kind;
    if (!c.is(Kind::object)) return std::unexpected(json::type_error(c, "a map"));
    Items out;
    c.next();
    while (!c.is(Kind::end)) {
        std::string name(c.str());
        c.next();
        auto item = json::Codec<SecretItem>::read(c);
        if (!item) return std::unexpected(std::move(item).error());
        if (!out.emplace(name, std::move(*item)).second) return std::unexpected(json::duplicate_field(name));
    }
    c.next();
    return out;
}

void UniqueItems::write(json::Out& out, const Items& items) { json::Codec<Items>::write(out, items); }

json::Value UniqueItems::value(const Items& items) { return json::Codec<Items>::value(items); }

json::Value ExportCounts::serialize() const { return json::to_value(*this); }

std::vector<ExportEntry> VaultExport::items() const {
    std::vector<ExportEntry> out;
    for (const auto& v : vaults)
        for (const auto& [name, item] : v.items) out.push_back({v.name, std::nullopt, name, &item});
    for (const auto& p : projects)
        for (const auto& e : p.envs)
            for (const auto& [name, item] : e.items) out.push_back({p.name, e.name, name, &item});
    return out;
}

ExportCounts VaultExport::counts() const {
    ExportCounts c;
    c.vaults = vaults.size() + projects.size();
    for (const auto& e : items()) {
        ++c.items;
        switch (e.item->kind) {
            case ItemKind::password: ++c.passwords; break;
            case ItemKind::api_key: ++c.api_keys; break;
            case ItemKind::note: ++c.notes; break;
            case ItemKind::passkey: ++c.passkeys; break;
            case ItemKind::ssh_key: ++c.ssh_keys; break;
            default: break;
        }
        if (e.item->totp && !e.item->totp->empty()) ++c.totp;
    }
    return c;
}

Result<VaultExport> collect(const secrets::SecretsBook& book, std::span<const std::string> selectors,
                            const Clock& clock) {
    // Resolved first, so that a bad selector leaves nothing collected. The
    // vaults they resolved to are taken, which also lets "personal" export
    // the default vault.
    std::vector<const secrets::Project*> chosen;
    for (const auto& s : selectors) chosen.push_back(TRY(book.project(s)));

    std::vector<const secrets::Project*> taken;
    for (const auto& [id, p] : book.projects) {
        if (p.manifest.deleted) continue;
        if (!selectors.empty() && std::ranges::find(chosen, &p) == chosen.end()) continue;
        taken.push_back(&p);
    }
    std::ranges::stable_sort(taken, {}, [](const secrets::Project* p) -> std::string_view { return p->manifest.name; });

    VaultExport doc;
    doc.exported_at = clock.now();
    for (const auto* p : taken) {
        ExportVault& v = doc.vaults.emplace_back();
        v.name = p->manifest.name;
        if (const auto* data = p->data())
            for (const auto& [name, item] : data->items)
                if (!item.deleted) v.items.emplace(name, item);
    }
    return doc;
}

Result<VaultExport> read_plain(BytesView bytes) {
    std::string_view text = without_bom(bytes);
    TRY_VOID(check_head(text, document_format, "not a tambrel export"));
    return read_record<VaultExport>(text);
}

int json_kind(std::string_view text) {
    std::u32string kept;
    for (char32_t c : text::to_u32(text::first_chars(text, 400)))
        if (!text::is_white_space(c)) kept += c;
    const std::string head = text::to_u8(kept);
    if (head.find(R"("format":"tambrel-export-encrypted")") != std::string::npos) return 1;
    if (head.find(R"("format":"tambrel-export")") != std::string::npos) return 0;
    return 2;
}

void read_into(const VaultExport& doc, std::vector<import::Imported>& out) {
    for (const auto& e : doc.items()) {
        if (e.item->deleted) continue;
        std::optional<std::string> subgroup;
        if (e.env) subgroup.emplace(*e.env);
        out.push_back({std::string(e.group), std::string(e.name), *e.item, std::move(subgroup)});
    }
}

// ---- the password-protected envelope ----

Result<Key32> password_key(std::string_view password, BytesView salt, std::uint32_t m_kib, std::uint32_t t,
                           std::uint32_t p) {
    // The library's own checks, in its order and with its reasons, made here
    // so they read as this system's messages do.
    const char* bad = nullptr;
    if (m_kib < 8) bad = "memory cost is too small";
    else if (p < 1) bad = "not enough threads";
    else if (p >= (1u << 24)) bad = "too many threads";
    else if (m_kib / 8 < p) bad = "memory cost is too small";
    else if (t < 1) bad = "time cost is too small";
    if (bad) return fail(Error::Kind::Format, fmt::format("bad export key settings: {}", bad));
    if (salt.size() < ARGON2_MIN_SALT_LENGTH) return fail(Error::Kind::Other, "salt is too short");
    if (password.size() > ARGON2_MAX_PWD_LENGTH) return fail(Error::Kind::Other, "password is too long");

    Key32 key;
    argon2_context ctx{};
    ctx.out = key.data();
    ctx.outlen = Key32::size;
    // The library takes the password as writable memory but only reads it.
    ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<std::uint32_t>(password.size());
    ctx.salt = const_cast<std::uint8_t*>(salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(salt.size());
    ctx.t_cost = t;
    ctx.m_cost = m_kib;
    ctx.lanes = p;
    ctx.threads = p;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc != ARGON2_OK) return fail(Error::Kind::Other, argon2_error_message(rc));
    return key;
}

Result<VaultExport> decrypt(BytesView bytes, std::string_view password, DeriveFn derive) {
    std::string_view text = without_bom(bytes);
    TRY_VOID(check_head(text, envelope_format, "not a password-protected tambrel export"));
    // Every setting is bounded before the derivation they would make costly.
    const Envelope env = TRY(read_record<Envelope>(text));
    const Kdf& kdf = env.kdf;
    if (kdf.name != "argon2id" || kdf.m_kib > max_m_kib || kdf.t > max_t || kdf.p > max_p)
        return fail(Error::Kind::Format, "unsupported export key settings");
    const crypto::Bytes salt = TRY(b64::dec(kdf.salt));
    const Key32 key = TRY(derive(password, salt, kdf.m_kib, kdf.t, kdf.p));
    const crypto::Bytes sealed = TRY(b64::dec(env.data));
    auto plain = crypto::open(key, sealed, envelope_aad);
    if (!plain) return fail(Error::Kind::Format, "wrong export password, or the file is damaged");
    return read_plain(*plain);
}

// ---- formats ----

namespace {

struct FormatInfo {
    ExportFormat::Value format;
    std::string_view extension;
    std::initializer_list<std::string_view> words;
};

const FormatInfo formats[] = {
    {ExportFormat::Native, "tbexport", {"tambrel", "tbexport", "encrypted", ""}},
    {ExportFormat::Json, "json", {"json"}},
    {ExportFormat::Csv, "csv", {"csv"}},
    {ExportFormat::Kdbx, "kdbx", {"kdbx", "keepass"}},
};

// Indents the record layer's compact text (no white space outside
// strings): two spaces a level, each member and element on its own line, a
// space after each colon; empty containers stay "{}" and "[]".
json::Out indented(std::string_view compact) {
    json::Out out;
    out.reserve(compact.size() + compact.size() / 2);
    std::size_t depth = 0;
    auto line = [&] {
        out += '\n';
        out.append(2 * depth, ' ');
    };
    for (std::size_t i = 0; i < compact.size(); ++i) {
        const char ch = compact[i];
        switch (ch) {
            case '"': {
                std::size_t end = i + 1;
                while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
                out.append(compact.substr(i, end + 1 - i));
                i = end;
                break;
            }
            case '{':
            case '[':
                out += ch;
                if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                    out += compact[++i];
                } else {
                    ++depth;
                    line();
                }
                break;
            case '}':
            case ']':
                --depth;
                line();
                out += ch;
                break;
            case ',':
                out += ',';
                line();
                break;
            case ':': out += ": "; break;
            default: out += ch;
        }
    }
    return out;
}

template <class T>
json::Out indented_record(const T& record) {
    json::Out compact;
    json::write_text(compact, record);
    return indented(compact.view());
}

crypto::SecretBytes to_bytes(const json::Out& text) { return crypto::SecretBytes(text.begin(), text.end()); }

Result<void> check_password(const std::optional<crypto::SecretString>& password) {
    if (!password || text::char_count(password->view()) < 8)
        return fail(Error::Kind::Format, "choose an export password of at least 8 characters");
    return {};
}

Result<json::Out> sealed_envelope(const VaultExport& doc, std::string_view password) {
    const crypto::Bytes salt = crypto::random_bytes(16);
    const Key32 key = TRY(password_key(password, salt, write_m_kib, write_t, write_p));
    crypto::Bytes sealed;
    {
        // Wiped over its whole capacity when it goes, as is the key.
        json::Out plain;
        json::write_text(plain, doc);
        sealed = crypto::seal(key, plain.view(), envelope_aad);
    }
    const Envelope env{std::string(envelope_format), document_version,
                       Kdf{"argon2id", write_m_kib, write_t, write_p, b64::enc(salt)}, b64::enc(sealed)};
    return indented_record(env);
}

// A field quoted only when it holds a comma, a quote or a line break.
void csv_field(json::Out& out, std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += s;
        return;
    }
    out += '"';
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void csv_record(json::Out& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (auto f : fields) {
        if (!first) out += ',';
        first = false;
        csv_field(out, f);
    }
    out += '\n';
}

bool has(const std::optional<std::string>& s) { return s && !s->empty(); }

std::string_view or_empty(const std::optional<std::string>& s) { return s ? std::string_view(*s) : ""; }

json::Out logins_csv(const VaultExport& doc, std::vector<std::string>& left_out) {
    json::Out out;
    csv_record(out, {"name", "url", "username", "password", "note", "totp", "folder"});
    for (const auto& e : doc.items()) {
        const SecretItem& it = *e.item;
        std::string folder(e.group);
        if (e.env) folder = fmt::format("{} {}", e.group, *e.env);
        const bool written = it.kind == ItemKind::password ||
                             ((it.kind == ItemKind::api_key || it.kind == ItemKind::text) &&
                              (has(it.username) || has(it.url)));
        if (!written) {
            left_out.push_back(fmt::format("{}: {} ({})", folder, e.name, it.kind.name()));
            continue;
        }
        csv_record(out, {e.name, or_empty(it.url), or_empty(it.username), it.value.view(), or_empty(it.note),
                         it.totp ? it.totp->view() : "", folder});
    }
    return out;
}

}  // namespace

Result<ExportFormat> ExportFormat::parse(std::string_view word) {
    for (const auto& f : formats)
        if (std::ranges::find(f.words, word) != f.words.end()) return ExportFormat(f.format);
    return fail(Error::Kind::Format, fmt::format("unknown export format {} (tambrel, json, csv, kdbx)", word));
}

std::string_view ExportFormat::extension() const { return formats[value].extension; }

std::string ExportFormat::file_name(Time exported_at) const {
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_seconds{seconds{exported_at.secs}})};
    return fmt::format("tambrel-export-{:04}-{:02}-{:02}.{}", static_cast<int>(day.year()),
                       static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), extension());
}

Result<Rendered> render(const VaultExport& doc, ExportFormat format,
                        const std::optional<crypto::SecretString>& password) {
    if (format == ExportFormat::Native || format == ExportFormat::Kdbx) TRY_VOID(check_password(password));
    Rendered out;
    switch (format) {
        case ExportFormat::Native: out.bytes = to_bytes(TRY(sealed_envelope(doc, password->view()))); break;
        case ExportFormat::Json: out.bytes = to_bytes(indented_record(doc)); break;
        case ExportFormat::Csv: out.bytes = to_bytes(logins_csv(doc, out.left_out)); break;
        case ExportFormat::Kdbx: {
            const crypto::Bytes file = TRY(render_kdbx(doc, password->view(), out.left_out));
            out.bytes = crypto::SecretBytes(file.begin(), file.end());
            break;
        }
    }
    out.file_name = format.file_name(doc.exported_at);
    out.counts = doc.counts();
    return out;
}

}  // namespace tb::devtools::exports
