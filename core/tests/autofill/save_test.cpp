/*
 * Exercises the saving side of autofill against an in-memory book of vaults: storing and checking
 * logins, recording "sign in with" logins, and storing and finding passkeys. A typical test builds
 * a fresh Book, plants items at t0 or shortly after, calls one save at t1 or t2, then reads back
 * the returned reference and the stored items. Error texts are compared in full, so rewording a
 * message breaks these tests. Where nothing may be written, the projects are copied before the
 * call and compared with the book afterwards.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../item_ops_fixture.hpp"
#include "autofill/logins.hpp"
#include "autofill/save.hpp"
#include "b64.hpp"
#include "hex.hpp"
#include "record_codec.hpp"
#include "text.hpp"

namespace tb::autofill::save_test {
namespace {

using items_test::eid;
using items_test::iid;
using items_test::pid;
using items_test::t0;
using secrets::ItemKind;

// Planted logins are dated t0 to t0 plus 60 seconds, so a save at t1 is later than them, and an
// updated_at equal to t1 proves that the save wrote the item.
const Time t1 = t0.plus_secs(600), t2 = t0.plus_secs(1200);

// Builds a stored login to plant in a vault. The default password "old" differs from the "new"
// that the tests save, so a match on page and user counts as a change unless a case passes the
// password itself.
SecretItem login(const char* url, Time at, std::optional<ItemId> id = std::nullopt, const char* user = nullptr,
                 const char* password = "old") {
    SecretItem it = items_test::item(password, at, id);
    it.kind = ItemKind::password;
    it.url = url;
    // With a null user the username is not set here, which is different from storing an empty one.
    if (user) it.username = user;
    return it;
}

// Home (the default vault), Work, and Team, shared with role read.
struct Book : items_test::ThreeVaults {
    // A reference holds the name, the vault and that vault's environment, so comparing encoded
    // references checks the place as well as the name.
    ItemRef ref(const ProjectId& v, const std::string& name) const { return ItemRef{name, v, env(v)}; }
    // The live item under the name, or none.
    const SecretItem* live(const ProjectId& v, const std::string& name) const {
        // A deleted item still sits under its name, so at() can return it with the flag set. Tests
        // that expect a deletion use at(); tests that expect a usable item use live().
        const SecretItem* it = at(v, name);
        return it && !it->deleted ? it : nullptr;
    }
    // Occupies a name with a plain item that is not a login, so a save has to step around it. With
    // deleted set, the name is held only by a deleted item, which should leave it free.
    void blocker(const ProjectId& v, const std::string& name, bool deleted = false) {
        SecretItem note = items_test::item("note", t0, iid(0x70));
        note.deleted = deleted;
        put(v, name, note);
    }
};

// Gives "ok" for a success, so a refusal test that unexpectedly succeeds fails with a readable
// difference instead of reading an error that isn't there.
std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

// ---- logins ----

TEST(SaveLogin, NewThenSameWithoutASecondWrite) {
    Book f;
    auto first = save_login(f.book, "https://example.com/login?next=%2Fhome#top", "ann", "pw1", t1);
    ASSERT_TRUE(first) << err(first);
    EXPECT_EQ(first->status, LoginStatus::new_);
    EXPECT_EQ(first->ref.encode(), f.ref(f.home, "example.com").encode());
    const SecretItem* saved = f.live(f.home, "example.com");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->kind, ItemKind::password);
    EXPECT_EQ(saved->value.view(), "pw1");
    EXPECT_EQ(saved->username, "ann");
    EXPECT_EQ(saved->url, "https://example.com");
    EXPECT_EQ(saved->updated_at, t1);
    EXPECT_TRUE(saved->details.empty());
    EXPECT_FALSE(saved->note);
    ASSERT_TRUE(saved->id);

    // A full copy, so the comparison below also catches a write that would change nothing but a
    // timestamp.
    const auto before = f.book.projects;
    // Another path on the same host and a later time. The login must still be recognised as the
    // same, and updated_at must stay at t1.
    auto second = save_login(f.book, "https://example.com/other", "ann", "pw1", t2);
    ASSERT_TRUE(second) << err(second);
    EXPECT_EQ(second->status, LoginStatus::same);
    EXPECT_EQ(second->ref, first->ref);
    EXPECT_EQ(f.book.projects, before);

    auto check = check_login(f.book, "https://example.com", "ann", "pw1");
    EXPECT_EQ(check.status, LoginStatus::same);
    // For an item with an id, check_login answers with that id as text; the reference form is
    // covered by the "Loose" case in CheckLogin.
    EXPECT_EQ(check.id, saved->id->to_string());
    // The enumerator ends in an underscore because new is a C++ keyword; the JSON text must not
    // carry it.
    EXPECT_EQ(json::Codec<LoginStatus>::value(LoginStatus::new_), "new");
}

TEST(SaveLogin, UpdatesTheBestSavedLoginWhereItLives) {
    struct Case {
        const char* what;
        // The setup lambdas capture nothing, so they convert to plain function pointers and the
        // table needs no std::function.
        void (*setup)(Book&);
        const char* page;
        const char* user;
        LoginStatus status;
        // A number rather than a vault id, because the table is built before the Book of each case
        // exists. The loop turns it into f.home or f.work.
        int vault;  // 1 Home, 2 Work
        const char* name;
    };
    const Case cases[] = {
        {"a site match, newest copy in Work",
         [](Book& f) {
             f.put(f.home, "Mail", login("https://mail.example.org", t0, iid(5), "bob"));
             f.put(f.work, "Mail", login("https://mail.example.org", t0.plus_secs(60), iid(5), "bob"));
         },
         "https://www.example.org/inbox", "bob", LoginStatus::changed, 2, "Mail"},
        {"exact beats a later site match",
         [](Book& f) {
             // The login on the subdomain is newer but matches by site only. The one for the
             // page's own host wins although it is 60 seconds older: closeness of the match is
             // weighed before time.
             f.put(f.home, "sub", login("https://sub.example.net", t0.plus_secs(60), iid(1), "u"));
             f.put(f.work, "bare", login("https://example.net", t0, iid(2), "u"));
         },
         "https://example.net/x", "u", LoginStatus::changed, 2, "bare"},
        {"equal matches: the later change",
         [](Book& f) {
             // Both logins match the page equally well, so the later change decides, and Home wins
             // by 30 seconds.
             f.put(f.home, "a", login("https://example.net", t0.plus_secs(30), iid(1), "u"));
             f.put(f.work, "b", login("https://example.net", t0, iid(2), "u"));
         },
         "https://example.net", "u", LoginStatus::changed, 1, "a"},
        {"equal matches and times: book order",
         [](Book& f) {
             // Match and time are both equal here, so the order of the book is the last tie-break,
             // and Home comes before Work.
             f.put(f.home, "a", login("https://example.net", t0, iid(1), "u"));
             f.put(f.work, "b", login("https://example.net", t0, iid(2), "u"));
         },
         "https://example.net", "u", LoginStatus::changed, 1, "a"},
        {"a user name differing in case is another user",
         [](Book& f) { f.put(f.work, "b", login("https://example.net", t0, iid(2), "U")); }, "https://example.net",
         "u", LoginStatus::new_, 1, "example.net"},
        {"the saved password itself",
         [](Book& f) { f.put(f.work, "b", login("https://example.net", t0, iid(2), "u", "new")); },
         "https://example.net", "u", LoginStatus::same, 2, "b"},
    };
    for (const auto& c : cases) {
        Book f;
        c.setup(f);
        const ProjectId& vault = c.vault == 1 ? f.home : f.work;
        auto saved = save_login(f.book, c.page, c.user, "new", t1);
        ASSERT_TRUE(saved) << c.what << ": " << err(saved);
        EXPECT_EQ(saved->status, c.status) << c.what;
        EXPECT_EQ(saved->ref.encode(), f.ref(vault, c.name).encode()) << c.what;
        const SecretItem* item = f.live(vault, c.name);
        ASSERT_TRUE(item) << c.what;
        EXPECT_EQ(item->value.view(), "new") << c.what;
        // The "same" and "new" cases are left out: a login that is already up to date isn't
        // written, and a new one has no earlier version to keep.
        if (c.status == LoginStatus::changed) {
            EXPECT_EQ(item->updated_at, t1) << c.what;
            // One change leaves one history entry, so the replaced password can still be found.
            EXPECT_EQ(f.history(vault, c.name).size(), 1u) << c.what;
        }
    }

    // The other copy of the changed login follows; its address and user stay.
    Book f;
    cases[0].setup(f);
    ASSERT_TRUE(save_login(f.book, cases[0].page, "bob", "new", t1));
    // The save reported the Work copy, so the new value in Home shows that the change reached the
    // other item with the same id.
    EXPECT_EQ(f.live(f.home, "Mail")->value.view(), "new");
    EXPECT_EQ(f.live(f.work, "Mail")->url, "https://mail.example.org");
    EXPECT_EQ(f.live(f.work, "Mail")->username, "bob");
}

TEST(SaveLogin, NamesAndStoresANewLogin) {
    // Both lengths exceed the 200 characters a name may have. "shop.test (" takes 11 and ")" takes
    // 1, which leaves 188 for the user; a suffix of " 2" takes two more, leaving 186.
    const std::string long_user(300, 'x');
    // A 250 character package is cut to 200 on its own. If that name is taken, the user part
    // shrinks to nothing first, and then the package gives up 3 more characters for " ()", which
    // leaves 197.
    const std::string long_package(250, 'p');
    struct Case {
        std::string page;
        std::string user;
        std::vector<std::string> taken;  // live items of the default vault
        // A deleted item doesn't hold its name: with "shop.test (ann) 2" deleted, the search stops
        // at 2 and doesn't go on to 3.
        std::vector<std::string> dead;   // deleted ones
        // The expected name is the first free one of host, host with the user in brackets, then
        // that with a number counting from 2.
        std::string name;
        // The url keeps the scheme and a port such as 8080, but drops 443 for https. The host or
        // package is in lower case.
        std::string url;
    };
    const Case cases[] = {
        {"https://www.shop.test/cart?id=1", "ann", {}, {}, "shop.test", "https://www.shop.test"},
        {"http://intranet.test:8080/a?b=c", "ann", {}, {}, "intranet.test", "http://intranet.test:8080"},
        {"https://bank.test:443/x", "ann", {}, {}, "bank.test", "https://bank.test"},
        {"androidapp://com.Example.App/", "ann", {}, {}, "com.example.app", "androidapp://com.example.app"},
        {"https://shop.test", "ann", {"shop.test"}, {}, "shop.test (ann)", "https://shop.test"},
        {"https://shop.test", "ann", {"shop.test", "shop.test (ann)"}, {}, "shop.test (ann) 2", "https://shop.test"},
        {"https://shop.test", "ann", {"shop.test", "shop.test (ann)", "shop.test (ann) 2"}, {},
         "shop.test (ann) 3", "https://shop.test"},
        {"https://shop.test", "ann", {"shop.test", "shop.test (ann)"}, {"shop.test (ann) 2"}, "shop.test (ann) 2",
         "https://shop.test"},
        {"https://shop.test", "ann", {}, {"shop.test"}, "shop.test", "https://shop.test"},
        {"https://shop.test", "", {"shop.test"}, {}, "shop.test ()", "https://shop.test"},
        {"https://shop.test", "", {"shop.test", "shop.test ()"}, {}, "shop.test () 2", "https://shop.test"},
        // Characters a name may not hold, from the user name.
        {"https://shop.test", "a/b#c\td", {"shop.test"}, {}, "shop.test (a\u2215b\uFF03c d)", "https://shop.test"},
        {"https://shop.test", "ann/", {"shop.test"}, {}, "shop.test (ann\u2215)", "https://shop.test"},
        {"androidapp://com.a/b#c/", "ann", {}, {}, "com.a\u2215b\uFF03c", "androidapp://com.a/b#c"},
        // Names longer than a name may be: the user part goes first.
        {"https://shop.test", long_user, {"shop.test"}, {}, "shop.test (" + std::string(188, 'x') + ")",
         "https://shop.test"},
        {"https://shop.test", long_user, {"shop.test", "shop.test (" + std::string(188, 'x') + ")"}, {},
         "shop.test (" + std::string(186, 'x') + ") 2", "https://shop.test"},
        {"androidapp://" + long_package, "ann", {}, {}, std::string(200, 'p'), "androidapp://" + long_package},
        {"androidapp://" + long_package, "ann", {std::string(200, 'p')}, {}, std::string(197, 'p') + " ()",
         "androidapp://" + long_package},
    };
    for (const auto& c : cases) {
        Book f;
        for (const auto& n : c.taken) f.blocker(f.home, n);
        for (const auto& n : c.dead) f.blocker(f.home, n, true);
        auto saved = save_login(f.book, c.page, c.user, "pw", t1);
        ASSERT_TRUE(saved) << c.page << " " << c.user << ": " << err(saved);
        EXPECT_EQ(saved->status, LoginStatus::new_);
        EXPECT_EQ(saved->ref.encode(), f.ref(f.home, c.name).encode()) << c.page << " " << c.user;
        // Checks the generated name against the general rule for new item names, independently of
        // the text expected in the table.
        EXPECT_TRUE(item_fields::check_new_item_name(saved->ref.name)) << saved->ref.name;
        const SecretItem* item = f.live(f.home, saved->ref.name);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->url, c.url);
        // The user name is stored as given, and not at all when empty.
        if (c.user.empty()) EXPECT_FALSE(item->username);
        else EXPECT_EQ(item->username, c.user);
        // The blockers must still be text items; a login written over one of them would have
        // turned it into a password item.
        for (const auto& n : c.taken) EXPECT_EQ(f.live(f.home, n)->kind, ItemKind::text) << n;
    }
}

TEST(SaveLogin, Refusals) {
    struct Case {
        const char* page;
        const char* password;
        // Null means that the save must succeed.
        const char* want;
    };
    // The page is checked before the password: the ftp page with an empty password is refused for
    // its page. A single space counts as a password, and a bare host without a scheme is accepted.
    const Case cases[] = {
        {"ftp://example.com", "pw", R"(invalid format: can't save a login for "ftp://example.com")"},
        {"", "pw", R"(invalid format: can't save a login for "")"},
        {"\"quoted\"://x", "pw", R"(invalid format: can't save a login for "\"quoted\"://x")"},
        {"androidapp:///", "pw", R"(invalid format: can't save a login for "androidapp:///")"},
        {"ftp://example.com", "", R"(invalid format: can't save a login for "ftp://example.com")"},
        {"https://example.com", "", "invalid format: empty password"},
        {"https://example.com", " ", nullptr},
        {"example.com", "pw", nullptr},
    };
    for (const auto& c : cases) {
        Book f;
        const auto before = f.book.projects;
        auto r = save_login(f.book, c.page, "ann", c.password, t1);
        if (!c.want) {
            EXPECT_TRUE(r) << c.page << ": " << err(r);
            // An accepted save has changed the book, so the comparison with the earlier copy
            // applies to refusals only.
            continue;
        }
        EXPECT_EQ(err(r), c.want) << c.page;
        EXPECT_EQ(f.book.projects, before) << c.page;
    }

    // A login found in a vault shared read-only is not changed.
    Book f;
    // The match lies in Team, where the role is read. The save must fail with a permission error
    // instead of quietly creating a second login in Home.
    f.put(f.team, "Team site", login("https://team.test", t0, iid(4), "ann"));
    auto r = save_login(f.book, "https://team.test", "ann", "new", t1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Permission);
    EXPECT_EQ(f.live(f.team, "Team site")->value.view(), "old");
}

TEST(CheckLogin, AnswersWithoutWriting) {
    Book f;
    f.put(f.work, "Site", login("https://site.test", t0, iid(6), "ann", "pw"));
    // Stored without an id, so check_login has to identify it by its encoded reference.
    f.put(f.home, "Loose", login("https://loose.test", t0, std::nullopt, "ann", "pw"));
    struct Case {
        const char* page;
        const char* user;
        const char* password;
        LoginStatus status;
        std::optional<std::string> id;
    };
    // Passwords are compared exactly, so "pw " with a trailing space is a change, and so are user
    // names, so "Ann" is new. A page that can't be parsed is answered with new and no id, since
    // the result has no error to carry.
    const Case cases[] = {
        {"https://site.test/a", "ann", "pw", LoginStatus::same, iid(6).to_string()},
        {"https://site.test/a", "ann", "pw ", LoginStatus::changed, iid(6).to_string()},
        {"https://www.site.test", "ann", "other", LoginStatus::changed, iid(6).to_string()},
        {"https://site.test", "Ann", "pw", LoginStatus::new_, std::nullopt},
        {"https://other.test", "ann", "pw", LoginStatus::new_, std::nullopt},
        {"::not a page::", "ann", "pw", LoginStatus::new_, std::nullopt},
        {"https://loose.test", "ann", "pw", LoginStatus::same, f.ref(f.home, "Loose").encode()},
    };
    const auto before = f.book.projects;
    for (const auto& c : cases) {
        auto got = check_login(f.book, c.page, c.user, c.password);
        EXPECT_EQ(got.status, c.status) << c.page << " " << c.password;
        EXPECT_EQ(got.id, c.id) << c.page << " " << c.password;
    }
    EXPECT_EQ(f.book.projects, before);
}

TEST(SaveSignInWith, RecordsOneLoginPerProviderAndUser) {
    Book f;
    const char* page = "https://app.test/login";
    auto first = save_sign_in_with(f.book, page, "github", "ann", t1);
    ASSERT_TRUE(first) << err(first);
    EXPECT_EQ(first->status, LoginStatus::new_);
    EXPECT_EQ(first->ref.encode(), f.ref(f.home, "app.test").encode());
    const SecretItem* item = f.live(f.home, "app.test");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, ItemKind::password);
    // The value is empty because the provider holds the password. save_login would refuse that, so
    // these logins need their own way in; the provider is kept in the details.
    EXPECT_EQ(item->value.view(), "");
    EXPECT_EQ(item->username, "ann");
    EXPECT_EQ(item->url, "https://app.test");
    EXPECT_EQ(item->details, (std::map<std::string, std::string>{{"sign_in_with", "github"}}));

    const auto before = f.book.projects;
    // An empty user still finds the existing GitHub login, so a page that doesn't reveal the
    // account causes no duplicate.
    for (const char* user : {"ann", ""}) {
        auto again = save_sign_in_with(f.book, "https://app.test", "github", user, t2);
        ASSERT_TRUE(again) << err(again);
        EXPECT_EQ(again->status, LoginStatus::same) << user;
        EXPECT_EQ(again->ref, first->ref) << user;
    }
    EXPECT_EQ(f.book.projects, before);

    struct Case {
        const char* provider;
        const char* user;
        const char* name;
    };
    // The cases share one book and depend on their order. "app.test" is taken from above, so bob's
    // login gets the provider's display name in brackets; carl's then finds that name taken too
    // and gets " 2".
    const Case cases[] = {
        {"github", "bob", "app.test (GitHub)"},
        {"google", "ann", "app.test (Google)"},
        {"github", "carl", "app.test (GitHub) 2"},
    };
    for (const auto& c : cases) {
        auto r = save_sign_in_with(f.book, page, c.provider, c.user, t2);
        ASSERT_TRUE(r) << err(r);
        EXPECT_EQ(r->status, LoginStatus::new_) << c.name;
        EXPECT_EQ(r->ref.encode(), f.ref(f.home, c.name).encode());
        EXPECT_EQ(f.live(f.home, c.name)->details.at("sign_in_with"), c.provider);
    }
    // A login of the page with a password is not one for a provider.
    Book g;
    // Same page and same user, but no provider in its details, so it must not count as a match. It
    // is named "pw" to leave "app.test" free for the new login.
    g.put(g.home, "pw", login("https://app.test", t0, iid(1), "ann"));
    auto r = save_sign_in_with(g.book, page, "apple", "ann", t1);
    ASSERT_TRUE(r) << err(r);
    EXPECT_EQ(r->status, LoginStatus::new_);
    EXPECT_EQ(r->ref.name, "app.test");
}

TEST(SaveSignInWith, Refusals) {
    // Provider keys must match exactly, in lower case and without spaces or a domain. "x" is a
    // known key while "twitter" is not.
    const std::pair<const char*, const char*> cases[] = {
        {"GitHub", R"(invalid format: unknown sign-in provider "GitHub")"},
        {"GITHUB", R"(invalid format: unknown sign-in provider "GITHUB")"},
        {" github", R"(invalid format: unknown sign-in provider " github")"},
        {"github.com", R"(invalid format: unknown sign-in provider "github.com")"},
        {"", R"(invalid format: unknown sign-in provider "")"},
        {"twitter", R"(invalid format: unknown sign-in provider "twitter")"},
        {"x", nullptr},
        {"linkedin", nullptr},
        {"amazon", nullptr},
    };
    for (const auto& [provider, want] : cases) {
        Book f;
        auto r = save_sign_in_with(f.book, "https://app.test", provider, "ann", t1);
        if (want) EXPECT_EQ(err(r), want) << provider;
        else EXPECT_TRUE(r) << provider << ": " << err(r);
    }
    Book f;
    // Both the page and the provider are unacceptable here; the error names the page, which fixes
    // the order of the two checks.
    EXPECT_EQ(err(save_sign_in_with(f.book, "mailto://ann@app.test", "GitHub", "ann", t1)),
              R"(invalid format: can't save a login for "mailto://ann@app.test")");
}

TEST(EnsureLoginsEnv, IsTheDefaultVaultMadeWhenMissing) {
    secrets::SecretsBook empty;
    auto made = ensure_logins_env(empty);
    ASSERT_TRUE(made) << err(made);
    ASSERT_EQ(empty.projects.size(), 1u);
    EXPECT_TRUE(empty.projects.at(made->first).manifest.is_default);
    // The second call must find the vault made by the first and return the same pair of vault and
    // environment, not make another one.
    EXPECT_EQ(ensure_logins_env(empty).value(), *made);

    Book f;
    EXPECT_EQ(ensure_logins_env(f.book).value(), std::pair(f.home, f.env(f.home)));
}

// ---- stored passkeys ----

const std::string key_text = b64::enc(testing::unhex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721"));

// The relying party and the user handle together identify the account, and the credential id
// identifies the passkey. The private key is the same for each one built here, so tests tell them
// apart by credential id.
Passkey passkey(const char* rp, const char* handle, const char* credential, Time created) {
    Passkey p;
    p.credential_id = credential;
    p.rp_id = rp;
    p.rp_name = "Site";
    p.user_handle = handle;
    p.user_name = "ann";
    p.private_key = crypto::SecretString(key_text);
    p.created_at = created;
    return p;
}

// The relying party, handle and creation time are put only into the JSON of the value, so the code
// under test has to read that record to find a passkey. The item itself is dated t0 whatever the
// passkey's own creation time.
SecretItem passkey_item(const Passkey& p, std::optional<ItemId> id = std::nullopt) {
    SecretItem it = items_test::item("", t0, id);
    it.kind = ItemKind::passkey;
    json::write_text(it.value, p);
    return it;
}

// Reduces a result to its credential ids, so one comparison checks both the selection and the
// order.
std::vector<std::string> credentials(const std::vector<Passkey>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.credential_id);
    return out;
}

TEST(SavePasskey, WritesThePasskeyItem) {
    struct Case {
        const char* user_name;
        const char* display;
        const char* username;
    };
    // The item's username is the user name, else the display name. When both are empty an empty
    // string is stored, unlike a login, where the field is then left unset.
    const Case cases[] = {{"ann", "Ann", "ann"}, {"", "Ann", "Ann"}, {"", "", ""}};
    for (const auto& c : cases) {
        Book f;
        Passkey p = passkey("a.test", "SDE", "Q1Q1Q1Q1Q1Q1Q1Q1Q1Q1Q1", t0);
        p.user_name = c.user_name;
        p.user_display_name = c.display;
        auto ref = save_passkey(f.book, p, t1);
        ASSERT_TRUE(ref) << err(ref);
        // The name is built from the relying party and the first ten characters of the credential
        // id, so two credentials that begin alike share a name.
        EXPECT_EQ(ref->encode(), f.ref(f.home, "passkey a.test Q1Q1Q1Q1Q1").encode());
        const SecretItem* item = f.live(f.home, ref->name);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->kind, ItemKind::passkey);
        // The expected text comes from the same writer, so the stored value must match it byte for
        // byte; reading it back below then checks the other direction.
        json::Out want;
        json::write_text(want, p);
        EXPECT_EQ(item->value.view(), want.view());
        EXPECT_EQ(item->username, std::optional<std::string>(c.username)) << c.display;
        EXPECT_EQ(item->url, "https://a.test");
        EXPECT_EQ(item->updated_at, t1);
        EXPECT_FALSE(item->note);
        EXPECT_TRUE(item->details.empty());
        ASSERT_EQ(all_passkeys(f.book).size(), 1u);
        EXPECT_EQ(all_passkeys(f.book)[0].passkey, p);
    }
}

TEST(SavePasskey, ANewCredentialReplacesTheAccountsOlderOnes) {
    Book f;
    const Passkey old = passkey("a.test", "SDE", "OLDOLDOLDOLD", t0);
    // This one differs from the new passkey in the user handle alone, and the next one in the
    // relying party alone. Neither is the same account, so both must survive.
    const Passkey other_user = passkey("a.test", "SDF", "OTHEROTHER", t0);
    const Passkey other_rp = passkey("b.a.test", "SDE", "BBBBBBBBBB", t0);
    f.put(f.home, "passkey a.test OLDOLDOLDO", passkey_item(old, iid(1)));
    // A copy of the old passkey in another vault under another name. It has to go as well, or the
    // replaced credential would still be offered from Work.
    f.put(f.work, "copied", passkey_item(old, iid(1)));
    f.put(f.home, "passkey a.test OTHEROTHER", passkey_item(other_user, iid(2)));
    f.put(f.home, "passkey b.a.test BBBBBBBBBB", passkey_item(other_rp, iid(3)));
    const Passkey fresh = passkey("a.test", "SDE", "NEWNEWNEWNEW", t1);

    auto ref = save_passkey(f.book, fresh, t1);
    ASSERT_TRUE(ref) << err(ref);
    EXPECT_EQ(ref->encode(), f.ref(f.home, "passkey a.test NEWNEWNEWN").encode());
    for (auto [vault, name] : {std::pair{f.home, "passkey a.test OLDOLDOLDO"}, std::pair{f.work, "copied"}}) {
        ASSERT_TRUE(f.at(vault, name)) << name;
        EXPECT_TRUE(f.at(vault, name)->deleted) << name;
        ASSERT_EQ(f.history(vault, name).size(), 1u) << name;
    }
    EXPECT_TRUE(f.live(f.home, "passkey a.test OTHEROTHER"));
    EXPECT_TRUE(f.live(f.home, "passkey b.a.test BBBBBBBBBB"));
    // Newest first: the new passkey was created at t1, the other user's at t0.
    EXPECT_EQ(credentials(find_passkeys(f.book, "a.test", {})),
              (std::vector<std::string>{"NEWNEWNEWNEW", "OTHEROTHER"}));

    // An old credential whose name is the new one's leaves the name free: the
    // new item takes it with an id of its own.
    Book g;
    // The two credential ids differ only after the tenth character, so both produce the same name.
    // If the old item still counted as live when the name is chosen, the new one would end in "
    // 2".
    g.put(g.home, "passkey a.test AAAAAAAAAA", passkey_item(passkey("a.test", "SDE", "AAAAAAAAAA11", t0), iid(4)));
    auto same_name = save_passkey(g.book, passkey("a.test", "SDE", "AAAAAAAAAA22", t1), t1);
    ASSERT_TRUE(same_name) << err(same_name);
    EXPECT_EQ(same_name->name, "passkey a.test AAAAAAAAAA");
    ASSERT_TRUE(g.live(g.home, "passkey a.test AAAAAAAAAA"));
    EXPECT_NE(g.live(g.home, "passkey a.test AAAAAAAAAA")->id, iid(4));
    EXPECT_EQ(credentials(find_passkeys(g.book, "a.test", {})), (std::vector<std::string>{"AAAAAAAAAA22"}));
}

TEST(SavePasskey, TheSameCredentialStaysWhereItLives) {
    Book f;
    const Passkey stored = passkey("a.test", "SDE", "CREDCREDCRED", t0);
    f.put(f.work, "my passkey", passkey_item(stored, iid(3)));
    // Same credential id with a new user name. This is an update in place: the item keeps its
    // vault, name and id, and the default name must not appear in Home.
    Passkey again = stored;
    again.user_name = "ann.new";
    auto ref = save_passkey(f.book, again, t1);
    ASSERT_TRUE(ref) << err(ref);
    EXPECT_EQ(ref->encode(), f.ref(f.work, "my passkey").encode());
    const SecretItem* item = f.live(f.work, "my passkey");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, iid(3));
    EXPECT_EQ(item->username, "ann.new");
    EXPECT_FALSE(f.at(f.home, again.item_name()));
    EXPECT_EQ(all_passkeys(f.book).size(), 1u);
}

TEST(SavePasskey, ANameHeldByALiveItemIsNotTakenOver) {
    Book f;
    // The first ten characters are "TAKENTAKEN", the same as for the credential planted below, so
    // both lead to one plain name.
    const Passkey p = passkey("a.test", "SDE", "TAKENTAKENXYZ", t1);
    const std::string name = p.item_name();
    SecretItem note = items_test::item("my note", t0, iid(8));
    f.put(f.home, name, note);
    f.put(f.work, name, note);
    // Another credential of another account under the plain name, and the
    // next name taken too.
    f.put(f.home, name + " 2", passkey_item(passkey("a.test", "OTHER", "TAKENTAKENABC", t0), iid(9)));

    auto ref = save_passkey(f.book, p, t1);
    ASSERT_TRUE(ref) << err(ref);
    EXPECT_EQ(ref->encode(), f.ref(f.home, name + " 3").encode());
    // Compares the whole item, so a changed timestamp or id would fail as well. The copy in Work
    // must be left alone too, although it has the same name.
    EXPECT_EQ(*f.at(f.home, name), note);
    EXPECT_EQ(*f.at(f.work, name), note);
    ASSERT_TRUE(f.live(f.home, name + " 3"));
    EXPECT_NE(f.live(f.home, name + " 3")->id, iid(8));
    EXPECT_EQ(credentials(find_passkeys(f.book, "a.test", {})),
              (std::vector<std::string>{"TAKENTAKENXYZ", "TAKENTAKENABC"}));
}

TEST(FindPasskeys, PicksTheRelyingPartysCredentialsNewestFirst) {
    Book f;
    f.put(f.home, "p1", passkey_item(passkey("a.test", "H1", "C1", t0)));
    // Created 60 seconds later, while its item is dated t0 like the others. That it comes first
    // shows that the order follows the passkey's creation time.
    f.put(f.home, "p2", passkey_item(passkey("a.test", "H2", "C2", t0.plus_secs(60))));
    f.put(f.work, "p3", passkey_item(passkey("a.test", "H3", "C3", t0)));
    f.put(f.home, "p4", passkey_item(passkey("sub.a.test", "H1", "C4", t0)));
    // The deleted item and the one of the wrong kind are created at t2, so either would head the
    // list if it slipped through.
    SecretItem gone = passkey_item(passkey("a.test", "H5", "C5", t2));
    gone.deleted = true;
    f.put(f.home, "p5", gone);
    SecretItem wrong_kind = passkey_item(passkey("a.test", "H6", "C6", t2));
    wrong_kind.kind = ItemKind::note;
    f.put(f.home, "p6", wrong_kind);
    struct Case {
        const char* rp;
        // An empty list allows every credential of the relying party. Otherwise it is a filter
        // only: asking for C3 and C1 still gives C1 first, because the order of this list has no
        // influence.
        std::vector<std::string> allowed;
        std::vector<std::string> want;
    };
    // Both ids are matched exactly. A parent domain doesn't find a subdomain's passkey or the
    // reverse, and neither a different case nor a trailing dot is forgiven.
    const Case cases[] = {
        {"a.test", {}, {"C2", "C1", "C3"}},  // equal times keep book order
        {"a.test", {"C3", "C1"}, {"C1", "C3"}},
        {"a.test", {"c1"}, {}},
        {"a.test", {"C4", "C5", "C6"}, {}},
        {"sub.a.test", {}, {"C4"}},
        {"b.a.test", {}, {}},
        {"A.test", {}, {}},
        {"a.test.", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(credentials(find_passkeys(f.book, c.rp, c.allowed)), c.want) << c.rp;
}

TEST(AllPasskeys, SkipsUnreadableRecordsEverywhere) {
    Book f;
    const Passkey good = passkey("a.test", "SDE", "GOODGOODGOOD", t0);
    f.put(f.home, "good", passkey_item(good));
    // Same relying party and user handle as the new one, but no private key.
    json::Value broken = json::Value::parse(
        R"({"credential_id":"BROKENBROKEN","rp_id":"a.test","user_handle":"SDE","created_at":"2024-05-01T08:00:00Z"})");
    // Starts from a good item so that the kind stays passkey; the record alone is what makes it
    // unreadable.
    SecretItem no_key = passkey_item(good);
    no_key.value = crypto::SecretString(broken.dump());
    f.put(f.home, "no key", no_key);
    SecretItem not_json = passkey_item(good);
    not_json.value = crypto::SecretString("{\"credential_id\":");
    f.put(f.home, "not json", not_json);

    std::vector<std::string> names;
    for (const auto& loc : all_passkeys(f.book)) names.push_back(loc.ref.name);
    // One unreadable record must not fail the listing or hide the good passkey beside it.
    EXPECT_EQ(names, (std::vector<std::string>{"good"}));

    // The new passkey belongs to the same account as the three planted items. The readable one is
    // replaced, while the other two must stay exactly as they were, since their account can't be
    // established.
    auto ref = save_passkey(f.book, passkey("a.test", "SDE", "NEWNEWNEWNEW", t1), t1);
    ASSERT_TRUE(ref) << err(ref);
    EXPECT_TRUE(f.at(f.home, "good")->deleted);
    EXPECT_EQ(*f.at(f.home, "no key"), no_key);
    EXPECT_EQ(*f.at(f.home, "not json"), not_json);
}

TEST(SavePasskey, AReadOnlyCopyStopsTheSave) {
    Book f;
    const Passkey old = passkey("a.test", "SDE", "OLDOLDOLDOLD", t0);
    // Saving the new passkey would mean deleting this one, which the read role in Team doesn't
    // allow.
    f.put(f.team, "shared", passkey_item(old, iid(1)));
    auto r = save_passkey(f.book, passkey("a.test", "SDE", "NEWNEWNEWNEW", t1), t1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Permission);
    EXPECT_TRUE(f.live(f.team, "shared"));
    // Uses at() to show that not even a deleted item was left behind: the refusal comes with no
    // half-finished save in Home.
    EXPECT_FALSE(f.at(f.home, "passkey a.test NEWNEWNEWN"));
}

}  // namespace
}  // namespace tb::autofill::save_test
