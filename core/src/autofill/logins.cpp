#include "autofill/logins.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "book.hpp"
#include "record_codec.hpp"
#include "text.hpp"

namespace tb::json {

Result<autofill::Match> Codec<autofill::Match>::read(Cursor& c) {
    if (!c.is(Kind::string)) return std::unexpected(type_error(c, "variant identifier"));
    auto s = c.str();
    for (auto m : {autofill::Match::exact, autofill::Match::site}) {
        if (autofill::match_name(m) != s) continue;
        c.next();
        return m;
    }
    static constexpr std::string_view names[] = {"exact", "site"};
    return std::unexpected(unknown_variant(s, names));
}

template struct Codec<autofill::LoginMatch>;

}  // namespace tb::json

namespace tb::autofill {
namespace {

const SecretItem* stored_item(const SecretsBook& book, const ItemRef& ref) {
    auto p = book.projects.find(ref.project);
    if (p == book.projects.end()) return nullptr;
    auto data = p->second.envs.find(ref.env);
    if (data == p->second.envs.end()) return nullptr;
    auto it = data->second.items.find(ref.name);
    return it == data->second.items.end() ? nullptr : &it->second;
}

bool has_text(const std::optional<crypto::SecretString>& s) {
    return s && !text::trim(s->view()).empty();
}

LoginMatch login_match(const Listed& entry, Match match) {
    const SecretItem& item = *entry.item;
    LoginMatch out;
    out.id = entry.id;
    out.item_id = entry.id;
    out.title = entry.name;
    out.location = fmt::format("{}", fmt::join(entry.vaults, ", "));
    out.vaults = entry.vaults;
    out.username = item.username.value_or("");
    out.url = item.url.value_or("");
    out.match = match;
    out.updated_at = item.updated_at;
    out.totp = has_text(item.totp);
    if (auto it = item.details.find("sign_in_with"); it != item.details.end()) out.sign_in_with = it->second;
    return out;
}

}  // namespace

Result<ItemRef> item_ref(const SecretsBook& book, std::string_view id) {
    if (id.find('/') != std::string_view::npos) return ItemRef::decode(id);
    auto item = ItemId::parse(id);
    if (!item) return fail(Error::Kind::Format, "bad item id");
    auto newest = book.item_by_id(*item);
    if (!newest) return fail(Error::Kind::NotFound, "item");
    const auto& loc = newest->first;
    auto env = TRY(book.store_of(loc.vault_id));
    return ItemRef{loc.name, loc.vault_id, env};
}

std::string public_id(const SecretsBook& book, const ItemRef& ref) {
    const SecretItem* item = stored_item(book, ref);
    if (item && !item->deleted && item->id) return item->id->to_string();
    return ref.encode();
}

Result<ItemCopy> item_for_id(const SecretsBook& book, std::string_view id) {
    auto ref = TRY(item_ref(book, id));
    auto p = book.projects.find(ref.project);
    if (p == book.projects.end() || p->second.manifest.deleted) return fail(Error::Kind::NotFound, "item");
    const SecretItem* item = stored_item(book, ref);
    if (!item || item->deleted) return fail(Error::Kind::NotFound, "item");
    return ItemCopy{std::move(ref), *item};
}

void live_items(const SecretsBook& book,
                const std::function<void(ItemRef ref, const std::string& vault, const SecretItem& item)>& visit) {
    secrets::for_each_live_item(book, [&](const ProjectId& project, const secrets::Project& p, const EnvId& env,
                                          const secrets::EnvMeta&, const std::string& name, const SecretItem& item) {
        visit(ItemRef{name, project, env}, p.manifest.name, item);
    });
}

std::vector<LoginLoc> all_logins(const SecretsBook& book) {
    std::vector<LoginLoc> out;
    live_items(book, [&](ItemRef ref, const std::string& vault, const SecretItem& item) {
        if (item.kind == secrets::ItemKind::password && item.url && !text::trim(*item.url).empty())
            out.push_back({std::move(ref), vault, &item});
    });
    return out;
}

std::vector<Listed> unique_items(std::vector<LoginLoc> logins) {
    std::vector<Listed> out;
    std::unordered_map<ItemId, std::size_t> seen;
    for (auto& login : logins) {
        const SecretItem& item = *login.item;
        if (!item.id) {
            out.push_back({login.ref.encode(), std::move(login.ref.name), {std::move(login.vault)}, &item});
            continue;
        }
        auto [at, fresh] = seen.try_emplace(*item.id, out.size());
        if (fresh) {
            out.push_back({item.id->to_string(), std::move(login.ref.name), {std::move(login.vault)}, &item});
            continue;
        }
        Listed& entry = out[at->second];
        if (std::find(entry.vaults.begin(), entry.vaults.end(), login.vault) == entry.vaults.end())
            entry.vaults.push_back(std::move(login.vault));
        if (SecretItem::newer_than(item, *entry.item)) {
            entry.name = std::move(login.ref.name);
            entry.item = &item;
        }
    }
    return out;
}

std::vector<LoginMatch> find_logins(const SecretsBook& book, std::string_view page) {
    std::vector<LoginMatch> out;
    auto site = Site::parse(page);
    if (!site) return out;
    for (const auto& entry : unique_items(all_logins(book)))
        if (auto m = item_match(*entry.item, *site)) out.push_back(login_match(entry, *m));
    std::stable_sort(out.begin(), out.end(), [](const LoginMatch& a, const LoginMatch& b) {
        if (a.match != b.match) return a.match == Match::exact;
        return a.updated_at > b.updated_at;
    });
    return out;
}

std::optional<LoginLoc> existing_login(const SecretsBook& book, std::string_view page, std::string_view username) {
    auto site = Site::parse(page);
    if (!site) return std::nullopt;
    std::optional<LoginLoc> best;
    Match best_match = Match::site;
    for (auto& login : all_logins(book)) {
        const SecretItem& item = *login.item;
        if (item.username.value_or("") != username) continue;
        auto m = item_match(item, *site);
        if (!m) continue;
        bool better = !best || (*m == Match::exact && best_match == Match::site) ||
                      (*m == best_match && item.updated_at > best->item->updated_at);
        if (better) {
            best = std::move(login);
            best_match = *m;
        }
    }
    return best;
}

Result<ItemCopy> login_for_page(const SecretsBook& book, std::string_view id, std::string_view page) {
    auto site = Site::parse(page);
    if (!site) return fail(Error::Kind::Format, "bad page url");
    auto found = item_for_id(book, id);
    if (!found || found->item.kind != secrets::ItemKind::password) return fail(Error::Kind::NotFound, "login");
    if (!item_match(found->item, *site)) return fail(Error::Kind::Other, "that login is not for this site");
    return std::move(*found);
}

std::map<std::string, std::size_t> logins_by_site(const SecretsBook& book) {
    std::map<std::string, std::size_t> out;
    for (const auto& login : all_logins(book))
        for (const auto& site : item_sites(*login.item)) ++out[site.site_key()];
    return out;
}

}  // namespace tb::autofill
