#include "audit.hpp"

#include <gtest/gtest.h>

#include "block_on.hpp"
#include "item_ops_fixture.hpp"
#include "range_server.hpp"
#include "record_codec.hpp"
#include "runtime.hpp"
#include "testing.hpp"

namespace tb::audit {
namespace {

using items_test::eid;
using items_test::iid;
using items_test::pid;
using items_test::t0;
using secrets::ItemKind;
using secrets::SecretItem;

// Distinct passwords the estimator rates 3 or 4 whatever the item is called.
std::string strong(int n) { return "Zq8#Lm" + std::to_string(n) + "!vTx3@Pw%kR7"; }

SecretItem login(std::string value, std::optional<std::string> url = std::nullopt) {
    SecretItem it = items_test::item(std::move(value));
    it.kind = ItemKind::password;
    it.url = std::move(url);
    return it;
}

SecretItem document_expiring(Time at) {
    SecretItem it = items_test::item("X1234567");
    it.kind = ItemKind::id_document;
    auto text = at.rfc3339();
    it.details["expires"] = text.substr(0, 10);
    return it;
}

SecretItem card(std::uint8_t month, std::uint16_t year) {
    SecretItem it = items_test::item("4111111111111111");
    it.kind = ItemKind::card;
    item_fields::CardInfo info;
    info.exp_month = month;
    info.exp_year = year;
    it.card = info;
    return it;
}

struct AuditBook : items_test::ThreeVaults {
    // t0 is 2024-05-01.
    FixedClock now{t0};

    AuditBook() {
        put(home, "bank", login(strong(1), "https://bank.example.org/"));
        put(home, "gh", login(strong(2), "https://gist.github.com/login"));
        SecretItem gl = login(strong(3), "https://gitlab.com/users/sign_in");
        gl.totp = crypto::SecretString("JBSWY3DPEHPK3PXPJBSWY3DP");
        put(home, "gl", gl);
        put(home, "bare-host", login(strong(4), "github.com"));
        put(home, "router", login(strong(5), "http://192.168.1.1/"));
        put(home, "nas", login(strong(6), "http://nas/"));
        put(home, "printer", login(strong(7), "http://printer.local:631/"));
        put(home, "public-ip", login(strong(8), "http://8.8.8.8/login"));
        put(home, "public-name", login(strong(9), "http://shop.example.com/"));
        put(home, "weak", login("password1"));
        put(home, "shared-a", login(strong(10)));
        put(home, "copy", [] {
            auto it = login(strong(11));
            it.id = iid(7);
            return it;
        }());
        SecretItem note = items_test::item("password1");
        note.kind = ItemKind::note;
        put(home, "a-note", note);
        put(home, "empty", login(""));
        SecretItem gone = login("password1");
        gone.deleted = true;
        put(home, "gone", gone);

        put(work, "shared-b", login(strong(10)));
        put(work, "copy", [] {
            auto it = login(strong(11));
            it.id = iid(7);
            return it;
        }());
        put(work, "doc-90", document_expiring(t0.plus_secs(90 * 86400)));
        put(work, "doc-91", document_expiring(t0.plus_secs(91 * 86400)));
        put(work, "card-june", card(6, 2024));
        put(work, "card-april", card(4, 2024));

        // A deleted vault is not audited at all.
        book.insert_vault(pid(4), eid(0x84), "Old", false, FixedClock(t0));
        put(pid(4), "weak-too", login("password1"));
        book.projects.at(pid(4)).manifest.deleted = true;
    }
};

std::vector<std::string> names(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const auto& f : fs) out.push_back(f.vault + "/" + f.name);
    return out;
}

const Finding& by_name(const std::vector<Finding>& fs, std::string_view vault_slash_name) {
    for (const auto& f : fs)
        if (f.vault + "/" + f.name == vault_slash_name) return f;
    throw std::runtime_error("no finding " + std::string(vault_slash_name));
}

TEST(AuditReport, FindsEachProblemOnceInWalkOrder) {
    AuditBook b;
    auto all = collect(b.book);
    // Password items with a value, each item id once: the copy in Work is left out.
    EXPECT_EQ(names(all), (std::vector<std::string>{"Home/bank", "Home/bare-host", "Home/copy", "Home/gh", "Home/gl",
                                                    "Home/nas", "Home/printer", "Home/public-ip", "Home/public-name",
                                                    "Home/router", "Home/shared-a", "Home/weak", "Work/shared-b"}));
    for (const auto& f : all) EXPECT_FALSE(f.pwned) << f.name;

    auto r = report(b.book, all, false, b.now);
    EXPECT_EQ(r.checked, 13u);
    EXPECT_FALSE(r.breaches_checked);
    EXPECT_EQ(names(r.findings), (std::vector<std::string>{"Home/gh", "Home/public-ip", "Home/public-name",
                                                           "Home/shared-a", "Home/weak", "Work/shared-b",
                                                           "Work/card-april", "Work/card-june", "Work/doc-90"}));
    const auto& f = r.findings;
    EXPECT_TRUE(by_name(f, "Home/gh").missing_totp);
    EXPECT_FALSE(by_name(f, "Home/gh").has_totp);
    EXPECT_TRUE(by_name(f, "Home/public-ip").insecure_url);
    EXPECT_TRUE(by_name(f, "Home/public-name").insecure_url);
    EXPECT_EQ(by_name(f, "Home/shared-a").reused_with, std::vector<std::string>{"Work/shared-b"});
    EXPECT_EQ(by_name(f, "Work/shared-b").reused_with, std::vector<std::string>{"Home/shared-a"});
    ASSERT_TRUE(by_name(f, "Home/weak").weak);
    EXPECT_LE(by_name(f, "Home/weak").weak->score, 2);
    EXPECT_EQ(by_name(f, "Work/card-april").expires_in_days, -1);
    EXPECT_EQ(by_name(f, "Work/card-june").expires_in_days, 60);
    EXPECT_EQ(by_name(f, "Work/doc-90").expires_in_days, 90);

    // Listed for nothing: strong, unique, local or https, one-time code present.
    for (const auto& ok : {"Home/bank", "Home/gl", "Home/router", "Home/nas", "Home/printer", "Home/bare-host"}) {
        const auto& c = by_name(all, ok);
        EXPECT_FALSE(c.weak) << ok;
        EXPECT_FALSE(c.insecure_url) << ok;
        EXPECT_FALSE(c.missing_totp) << ok;
        EXPECT_TRUE(c.reused_with.empty()) << ok;
    }
    EXPECT_TRUE(by_name(all, "Home/gl").has_totp);
    EXPECT_TRUE(by_name(all, "Home/copy").reused_with.empty());
}

TEST(AuditReport, WritesTheAppsJson) {
    AuditBook b;
    auto v = json::to_value(audit(b.book, b.now));
    EXPECT_EQ(v["checked"], 13);
    EXPECT_EQ(v["breaches_checked"], false);
    for (const auto& f : v["findings"]) {
        EXPECT_TRUE(f["pwned"].is_null());
        EXPECT_FALSE(f.contains("password"));
        EXPECT_FALSE(f.contains("env"));
        EXPECT_TRUE(f["vault_id"].is_string());
    }
    const auto& gh = v["findings"][0];
    EXPECT_EQ(gh["name"], "gh");
    EXPECT_EQ(gh["vault"], "Home");
    EXPECT_EQ(gh["vault_id"], pid(1).to_string());
    EXPECT_TRUE(gh["weak"].is_null());
    EXPECT_FALSE(gh.contains("expires_in_days"));
    EXPECT_EQ(gh["reused_with"], json::Value::array());
    const auto& weak = v["findings"][4];
    EXPECT_EQ(weak["name"], "weak");
    for (auto key : {"score", "label", "guesses_log10", "crack_time", "warning", "suggestions"})
        EXPECT_TRUE(weak["weak"].contains(key)) << key;
    EXPECT_EQ(v["findings"].back()["expires_in_days"], 90);
    // The serialised report never holds a password.
    auto text = json::dump(v);
    EXPECT_EQ(text.find("password1"), std::string::npos);
    EXPECT_EQ(text.find(strong(10)), std::string::npos);
}

TEST(AuditHosts, LocalHostsAndSitesWithCodes) {
    const std::pair<const char*, bool> local[] = {
        {"localhost", true},          {"LOCALHOST.", true},         {"app.localhost", true},
        {"localhost.example.com", false}, {"evil-localhost.com", false}, {"nas", true},
        {"printer.local", true},      {"local.com", false},         {"box.lan", true},
        {"x.home", true},             {"x.internal", true},         {"site.test", true},
        {"x.home.arpa", true},        {"home.arpa.com", false},     {"x.intranet", true},
        {"10.0.0.1", true},           {"11.0.0.1", false},          {"127.1.2.3", true},
        {"169.254.1.1", true},        {"169.255.1.1", false},       {"172.15.0.1", false},
        {"172.16.0.1", true},         {"172.31.255.255", true},     {"172.32.0.1", false},
        {"192.168.0.1", true},        {"192.169.0.1", false},       {"8.8.8.8", false},
        {"[::1]", true},              {"[::2]", false},             {"[fc00::1]", true},
        {"[fdff::1]", true},          {"[fe80::1]", true},          {"[febf::1]", true},
        {"[fec0::1]", false},         {"[2001:db8::1]", false},     {"example.com", false},
    };
    for (auto [host, want] : local) EXPECT_EQ(is_local_host(host), want) << host;

    const std::pair<const char*, bool> sites[] = {
        {"github.com", true},    {"gist.github.com", true}, {"GitHub.COM.", true},  {"a.b.gitlab.com", true},
        {"notgithub.com", false}, {"github.com.evil.net", false}, {"github.io", false}, {"com", false},
        {"", false},             {".", false},              {"140.82.112.3", false}, {"[::1]", false},
    };
    for (auto [host, want] : sites) EXPECT_EQ(offers_totp(host), want) << host;
}

TEST(AuditBreaches, FillsCountsFromTheRangeService) {
    AuditBook b;
    testing::RangeServer range;
    range.add("password1", 2'413'945);
    range.add(strong(10), 3);
    auto r = testing::block_on(testing::shared_runtime(), audit_with_breaches(b.book, range.base(), b.now));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(r->breaches_checked);
    EXPECT_EQ(r->checked, 13u);
    EXPECT_EQ(by_name(r->findings, "Home/weak").pwned, 2'413'945u);
    EXPECT_EQ(by_name(r->findings, "Home/shared-a").pwned, 3u);
    // Found nowhere: 0, and not listed for that.
    EXPECT_EQ(by_name(r->findings, "Home/gh").pwned, 0u);
    for (const auto& f : r->findings) EXPECT_NE(f.name, "bank");
    // Expiring entries carry no count.
    EXPECT_EQ(by_name(r->findings, "Work/doc-90").pwned, std::nullopt);

    range.set_status(500);
    auto failed = testing::block_on(testing::shared_runtime(), audit_with_breaches(b.book, range.base(), b.now));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "api error (500): leaked-password service");
}

}  // namespace
}  // namespace tb::audit
