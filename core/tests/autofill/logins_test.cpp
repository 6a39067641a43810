#include <gtest/gtest.h>

#include "../item_ops_fixture.hpp"
#include "autofill/logins.hpp"
#include "record_codec.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::element_at;

namespace tb::autofill {
namespace {

using items_test::eid;
using items_test::iid;
using items_test::pid;
using items_test::t0;

SecretItem login(const char* url, Time at, std::optional<ItemId> id = std::nullopt, const char* user = nullptr) {
    SecretItem it = items_test::item("pw", at, id);
    it.kind = secrets::ItemKind::password;
    if (url) it.url = url;
    if (user) it.username = user;
    return it;
}

// Home, Work and Team from the item fixture, and Old, a deleted vault.
struct Book : items_test::ThreeVaults {
    const ProjectId old = pid(4);
    Book() {
        book.insert_vault(old, eid(0x84), "Old", false, FixedClock(t0));
        book.projects.at(old).manifest.deleted = true;
    }
    ItemRef ref(const ProjectId& v, const std::string& name) const { return ItemRef{name, v, env(v)}; }
};

std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

TEST(FindLogins, ListsOneLoginCopiedIntoTwoVaultsOnce) {
    Book f;
    SecretItem home = login("https://github.com", t0, iid(7), "octo");
    SecretItem work = login("https://github.com", t0.plus_secs(60), iid(7), "octo");
    work.details["sign_in_with"] = "google";
    f.put(f.work, "GitHub (work)", work);
    f.put(f.home, "GitHub", home);

    auto found = find_logins(f.book, "https://github.com/login");
    ASSERT_EQ(found.size(), 1u);
    const LoginMatch& m = found[0];
    EXPECT_EQ(m.id, iid(7).to_string());
    EXPECT_EQ(m.item_id, m.id);
    EXPECT_EQ(m.title, "GitHub (work)");
    EXPECT_EQ(m.vaults, (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(m.updated_at, t0.plus_secs(60));
    const std::string want = R"x({"id":")x" + m.id + R"x(","item_id":")x" + m.id +
                             R"x(","location":"Home, Work","match":"exact","sign_in_with":"google",)x"
                             R"x("title":"GitHub (work)","updated_at":"2024-05-01T08:01:00Z",)x"
                             R"x("url":"https://github.com","username":"octo","vaults":["Home","Work"]})x";
    EXPECT_EQ(json::Codec<LoginMatch>::value(m).dump(), want);

    // A one-time code shows as "totp": true, a blank one not at all.
    work.totp = crypto::SecretString(" \t");
    f.put(f.work, "GitHub (work)", work);
    EXPECT_FALSE(element_at(find_logins(f.book, "https://github.com"), 0).totp);
    work.totp = crypto::SecretString("JBSWY3DPEHPK3PXP");
    f.put(f.work, "GitHub (work)", work);
    auto with_code = element_at(find_logins(f.book, "https://github.com"), 0);
    EXPECT_TRUE(with_code.totp);
    json::Out text;
    json::Codec<LoginMatch>::write(text, with_code);
    EXPECT_NE(text.view().find(R"("totp":true)"), std::string_view::npos);
}

TEST(FindLogins, ExactBeforeSiteThenTheLatestChange) {
    Book f;
    f.put(f.home, "a exact old", login("https://example.com", t0, iid(1)));
    f.put(f.home, "b site new", login("https://www.example.com", t0.plus_secs(60), iid(2)));
    f.put(f.home, "c exact new", login("https://example.com/login", t0.plus_secs(30), iid(3)));
    f.put(f.home, "d site tie", login("https://mail.example.com", t0.plus_secs(60), iid(4)));
    f.put(f.home, "e other", login("https://example.org", t0.plus_secs(90), iid(5)));
    std::vector<std::pair<std::string, Match>> got;
    for (const auto& m : find_logins(f.book, "https://example.com/x")) got.emplace_back(m.title, m.match);
    const std::vector<std::pair<std::string, Match>> want = {
        {"c exact new", Match::exact}, {"a exact old", Match::exact},
        {"b site new", Match::site},   {"d site tie", Match::site}};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(find_logins(f.book, "not a page ://").empty());
    EXPECT_TRUE(find_logins(f.book, "").empty());
}

TEST(AllLogins, KeepsLivePasswordItemsWithAnAddress) {
    Book f;
    f.put(f.home, "blank", login(" \n ", t0, iid(1)));
    f.put(f.home, "none", login(nullptr, t0, iid(2)));
    SecretItem note = login("https://a.com", t0, iid(3));
    note.kind = secrets::ItemKind::note;
    f.put(f.home, "note", note);
    SecretItem gone = login("https://a.com", t0, iid(4));
    gone.deleted = true;
    f.put(f.home, "gone", gone);
    f.put(f.home, "mixed", login("::bad::, https://a.com", t0, iid(5)));
    f.put(f.home, "Zeta", login("https://z.com", t0));
    f.put(f.old, "in deleted vault", login("https://a.com", t0, iid(6)));
    f.put(f.work, "work", login("https://a.com", t0, iid(8)));
    // A slot marked deleted is skipped even though its data is there.
    EnvId extra = eid(0x90);
    auto& meta = f.book.projects.at(f.team).manifest.envs;
    meta.emplace(extra, meta.begin()->second);
    meta.at(extra).deleted = true;
    f.book.projects.at(f.team).envs[extra].items.emplace("dead slot", login("https://a.com", t0, iid(9)));

    std::vector<std::string> names;
    for (const auto& l : all_logins(f.book)) names.push_back(l.vault + "/" + l.ref.name);
    // Book order: vault id, slot id, then name bytes ("Zeta" before "mixed").
    EXPECT_EQ(names, (std::vector<std::string>{"Home/Zeta", "Home/mixed", "Work/work"}));
    ASSERT_EQ(find_logins(f.book, "https://a.com").size(), 2u);
    EXPECT_EQ(find_logins(f.book, "https://a.com")[0].title, "mixed");
}

TEST(PublicIds, NameItemsWithoutIdsByTheirLocation) {
    Book f;
    f.put(f.work, "Old forum", login("https://forum.example", t0));
    f.put(f.home, "Mail", login("https://mail.example", t0, iid(7)));
    const ItemRef loose = f.ref(f.work, "Old forum");

    auto listed = find_logins(f.book, "https://forum.example");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, loose.encode());
    EXPECT_EQ(public_id(f.book, loose), loose.encode());
    EXPECT_EQ(public_id(f.book, f.ref(f.home, "Mail")), iid(7).to_string());

    auto again = item_for_id(f.book, listed[0].id);
    ASSERT_TRUE(again) << err(again);
    EXPECT_EQ(again->ref, loose);
    EXPECT_EQ(again->item, *f.at(f.work, "Old forum"));
    auto by_id = item_for_id(f.book, iid(7).to_string());
    ASSERT_TRUE(by_id) << err(by_id);
    EXPECT_EQ(by_id->ref, f.ref(f.home, "Mail"));

    // Deleted or missing items fall back to the location text.
    SecretItem dead = login("https://mail.example", t0, iid(7));
    dead.deleted = true;
    f.put(f.home, "Mail", dead);
    EXPECT_EQ(public_id(f.book, f.ref(f.home, "Mail")), f.ref(f.home, "Mail").encode());
    EXPECT_EQ(public_id(f.book, f.ref(f.home, "nothing")), f.ref(f.home, "nothing").encode());
    const ItemRef nowhere{"x", pid(9), eid(9)};
    EXPECT_EQ(public_id(f.book, nowhere), nowhere.encode());
}

TEST(PublicIds, LookupErrors) {
    Book f;
    f.put(f.home, "Mail", login("https://mail.example", t0, iid(7)));
    const std::string p = f.home.to_string(), e = f.env(f.home).to_string();
    const std::pair<std::string, const char*> cases[] = {
        {"not-an-id", "invalid format: bad item id"},
        {"", "invalid format: bad item id"},
        {p + "/" + e, "invalid format: bad item id"},
        {"zz/" + e + "/Mail", "invalid format: bad project id"},
        {p + "/zz/Mail", "invalid format: bad env id"},
        {iid(8).to_string(), "not found: item"},
        {p + "/" + e + "/", "not found: item"},
        {p + "/" + e + "/mail", "not found: item"},
        {pid(9).to_string() + "/" + e + "/Mail", "not found: item"},
        {p + "/" + eid(9).to_string() + "/Mail", "not found: item"},
        {p + "/" + e + "/Mail", "ok"},
    };
    for (const auto& [id, want] : cases) EXPECT_EQ(err(item_for_id(f.book, id)), want) << id;
    EXPECT_EQ(err(item_ref(f.book, "not-an-id")), "invalid format: bad item id");
    EXPECT_EQ(err(item_ref(f.book, p + "/" + e + "/")), "ok");
    EXPECT_EQ(item_ref(f.book, p + "/" + e + "/").value().name, "");
}

TEST(PublicIds, DeletedVaultsAreNotListedNorFound) {
    Book f;
    f.put(f.old, "Bank", login("https://bank.example", t0, iid(7)));
    EXPECT_TRUE(find_logins(f.book, "https://bank.example").empty());
    EXPECT_EQ(err(item_for_id(f.book, iid(7).to_string())), "not found: item");
    EXPECT_EQ(err(item_for_id(f.book, f.ref(f.old, "Bank").encode())), "not found: item");
    EXPECT_EQ(public_id(f.book, f.ref(f.old, "Bank")), iid(7).to_string());
}

TEST(ExistingLogin, UserNameExactlyThenTheBestMatch) {
    Book f;
    f.put(f.home, "a nameless", login("https://example.com", t0, iid(1)));
    f.put(f.home, "b Alice site", login("https://www.example.com", t0.plus_secs(90), iid(2), "Alice"));
    f.put(f.home, "c Alice exact", login("https://example.com", t0, iid(3), "Alice"));
    f.put(f.home, "d Alice exact later", login("https://example.com:8443, https://example.com", t0.plus_secs(30),
                                              iid(4), "Alice"));
    f.put(f.work, "e Alice exact same time", login("https://example.com", t0.plus_secs(30), iid(5), "Alice"));
    f.put(f.home, "f Bob site", login("https://mail.example.com", t0, iid(6), "Bob"));
    f.put(f.home, "g Bob site later", login("https://mail.example.com", t0.plus_secs(1), iid(7), "Bob"));

    auto name = [&](std::string_view page, std::string_view user) {
        auto found = existing_login(f.book, page, user);
        return found ? found->ref.name : std::string("none");
    };
    EXPECT_EQ(name("https://example.com/signup", ""), "a nameless");
    // Exact beats a later site match; between exact ones the later change,
    // and on a tie the first in book order.
    EXPECT_EQ(name("https://example.com/signup", "Alice"), "d Alice exact later");
    EXPECT_EQ(name("https://example.com/signup", "alice"), "none");
    EXPECT_EQ(name("https://example.com/signup", "Bob"), "g Bob site later");
    EXPECT_EQ(name("https://other.com", "Alice"), "none");
    EXPECT_EQ(name("::", "Alice"), "none");
    auto found = existing_login(f.book, "https://example.com", "Alice");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->item, f.at(f.home, "d Alice exact later"));
}

TEST(LoginForPage, RefusesOtherKindsAndOtherSites) {
    Book f;
    f.put(f.home, "Mail", login("https://mail.example.com", t0, iid(1)));
    SecretItem passkey = login("https://mail.example.com", t0, iid(2));
    passkey.kind = secrets::ItemKind::passkey;
    f.put(f.home, "Passkey", passkey);
    const std::string mail = iid(1).to_string();

    struct Case {
        std::string id;
        const char* page;
        const char* want;
    };
    const Case cases[] = {
        {mail, "https://mail.example.com/inbox", "ok"},
        {mail, "https://example.com", "ok"},
        {mail, "https://example.org", "that login is not for this site"},
        {mail, "http://mail.example.com", "that login is not for this site"},
        {mail, "", "invalid format: bad page url"},
        {iid(2).to_string(), "https://mail.example.com", "not found: login"},
        {iid(3).to_string(), "https://mail.example.com", "not found: login"},
        {"bad", "https://mail.example.com", "not found: login"},
    };
    for (const auto& c : cases) EXPECT_EQ(err(login_for_page(f.book, c.id, c.page)), c.want) << c.id << " " << c.page;
    auto other = login_for_page(f.book, mail, "https://example.org");
    EXPECT_EQ(error_in(other).kind(), Error::Kind::Other);
    EXPECT_EQ(login_for_page(f.book, mail, "https://example.com").value().ref, f.ref(f.home, "Mail"));
}

TEST(LoginsBySite, CountsEveryCopyAndAddress) {
    Book f;
    f.put(f.home, "Mail", login("https://mail.example.com https://login.example.com ::bad::", t0, iid(1)));
    f.put(f.work, "Mail", login("https://mail.example.com", t0, iid(1)));
    f.put(f.home, "App", login("androidapp://com.example, http://192.168.1.1:8080", t0));
    const std::map<std::string, std::size_t> want = {
        {"192.168.1.1", 1}, {"androidapp://com.example", 1}, {"example.com", 3}};
    EXPECT_EQ(logins_by_site(f.book), want);
}

}  // namespace
}  // namespace tb::autofill
