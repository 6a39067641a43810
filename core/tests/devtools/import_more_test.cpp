/*
 * Checks how browser and Apple password exports become items: first the header rules that pick a
 * source, then the Chrome, Edge, Firefox and Apple readers, then the login and host_name helpers.
 * A reader takes the text, an ImportSet to fill and a clock; rows it can use end up in items and
 * the others in skipped with a reason. The clock is fixed, so a row without a usable time can be
 * compared exactly. The last test holds the readers to one rule: a file that cannot be parsed
 * fails whole and leaves the set empty.
 */
#include "devtools/import_more.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "import_want.hpp"

namespace tb::devtools::import_more {
namespace {

using secrets::ItemKind;

using import::want::expect_items;
const auto& more_clock = import::want::clock;
// The fixed time that the clock yields, and so the updated_at expected wherever a row brings no
// usable time.
const Time more_now = import::want::now;

TEST(DetectCsv, HeaderRules) {
    struct Case {
        // The file name matters as well as the header: the same columns give Chrome under x.csv
        // but Edge under a name that contains "edge".
        std::string_view file;
        std::string_view text;
        // Empty means that these rules claim no source.
        std::optional<Source> want;
    };
    // Column names are compared without regard to letter case, quotes or blanks around them.
    // Either of two special columns marks Firefox, and grouping counts for LastPass only together
    // with extra. The Chrome rule tolerates missing columns, but not a missing url or a foreign
    // name such as origin. The Apple rule wants its six columns in any order and no others, so a
    // second Notes does not make up for a missing OTPAuth.
    const Case cases[] = {
        {"x.csv", "url,username,password,httpRealm\n", Source::firefox_csv},
        {"x.csv", "url,username,password,FormActionOrigin\n", Source::firefox_csv},
        {"x.csv", "url,username,password,guid,timeCreated\n", std::nullopt},  // neither Firefox column
        {"x.csv", "url,username,password,extra,name,grouping,fav\n", Source::last_pass_csv},
        {"x.csv", "url,username,password,name,grouping\n", std::nullopt},  // grouping without extra
        {"x.csv", "Group,Title,Username,Password,URL,Notes\n", Source::kee_pass_csv},
        {"x.csv", "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"\n", Source::kee_pass_csv},
        {"x.csv", "name,url,username,password,note\n", Source::chrome_csv},
        {"x.csv", "name,url,username,password,note\r\nrow,with,cells,,\n", Source::chrome_csv},
        {"passwords.csv", "url,password\n", Source::chrome_csv},
        {"microsoft edge passwords.csv", "name,url,username,password,note\n", Source::edge_csv},
        {"edge.csv", " \"name\" , \"URL\" ,Username,Password,Note\n", Source::edge_csv},
        {"x.csv", "name,url,username,password,note,origin\n", std::nullopt},  // one name too many
        {"x.csv", "name,username,password,note\n", std::nullopt},             // no url
        {"x.csv", "Title,URL,Username,Password,Notes,OTPAuth\n", Source::apple_passwords_csv},
        {"x.csv", "otpauth,NOTES,username,TITLE,password,Url\n", Source::apple_passwords_csv},
        {"x.csv", "Title,URL,Username,Password,Notes,OTPAuth,Extra\n", std::nullopt},
        {"x.csv", "Title,URL,Username,Password,Notes\n", std::nullopt},
        {"x.csv", "Title,URL,Username,Password,Notes,Notes\n", std::nullopt},
        {"x.csv", "title,password,url\n", std::nullopt},  // 1Password: left to detect's own rules
        {"x.csv", "", std::nullopt},
        {"x.csv", "\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = detect_csv(c.file, c.text);
        // Presence is compared first, so that a source found where none was wanted also fails; the
        // names are compared only when both sides have one.
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (got && c.want) EXPECT_EQ(got->name(), c.want->name()) << c.text;
    }
}

TEST(ChromeCsv, FixtureBecomesLogins) {
    ImportSet set;
    ASSERT_TRUE(chrome_csv(import::want::fixture("chrome.csv"), "Chrome", set, more_clock));
    expect_items(set, {
                           {"Chrome", "Example", ItemKind::password, "p1", "u1", "https://www.example.com/login"},
                           {"Chrome", "shop.example", ItemKind::password, "p2", "u2", "https://www.shop.example/cart"},
                           {"Chrome", "", ItemKind::password, "p3", "u3", "shop.example"},
                           {"Chrome", "Notes only", ItemKind::note, "secret note", "u4", "https://n.example"},
                       });
    EXPECT_EQ(set.skipped, (std::vector<std::string>{"Nothing: no password", "(untitled): no password"}));
}

TEST(ChromeCsv, EdgeFixtureAndThePresentUrlColumnDecides) {
    ImportSet set;
    ASSERT_TRUE(chrome_csv(import::want::fixture("edge.csv"), "Edge", set, more_clock));
    expect_items(set, {{"Edge", "login.live.example", ItemKind::password, "edgepw", "me@example.com",
                         "https://login.live.example/", "work account"}});

    ImportSet origin;
    ASSERT_TRUE(chrome_csv("name,url,origin,username,password,notes\n"
                           ",,https://o.example,u,p,from notes column\n"
                           "  ,,,u,p,\n",
                           "Chrome", origin, more_clock));
    expect_items(origin, {
                              {"Chrome", "", ItemKind::password, "p", "u", std::nullopt, "from notes column"},
                              {"Chrome", "", ItemKind::password, "p", "u"},
                          });
    ImportSet only_origin;
    // With no url column at all, origin supplies the address, and its host also gives the name.
    ASSERT_TRUE(chrome_csv("name,origin,password\n,https://www.o.example/x,p\n", "Chrome", only_origin, more_clock));
    expect_items(only_origin, {{"Chrome", "o.example", ItemKind::password, "p", {}, "https://www.o.example/x"}});
}

TEST(FirefoxCsv, FixtureBecomesLoginsWithTimes) {
    ImportSet set;
    ASSERT_TRUE(firefox_csv(import::want::fixture("firefox.csv"), set, more_clock));
    const Time t = Time::from_unix(1000);
    // One millisecond before the epoch: the nanosecond part counts forward from second -1, so -1 s
    // plus 999,000,000 ns is -0.001 s.
    const Time before = Time::from_unix(-1, 999'000'000);
    // The two expected times are checked on their own first, so a mistake in Time is not mistaken
    // for one in the reader.
    EXPECT_EQ(t.rfc3339(), "1970-01-01T00:16:40Z");
    EXPECT_EQ(before.rfc3339(), "1969-12-31T23:59:59.999Z");
    expect_items(set, {
                           {"Firefox", "mozilla.example", ItemKind::password, "fpw", "fx",
                            "https://www.mozilla.example", {}, {}, t, t},
                           {"Firefox", "neg.example", ItemKind::password, "np", "n", "https://neg.example", {}, {},
                            before, before},
                           {"Firefox", "dec.example", ItemKind::password, "dp", "d", "https://dec.example"},
                           {"Firefox", "empty.example", ItemKind::password, "ep", "e", "https://empty.example"},
                       });
    EXPECT_EQ(set.skipped, std::vector<std::string>{"chrome://FirefoxAccounts: Firefox's own account"});
}

TEST(FirefoxCsv, TimeCellsAndOwnAccountRows) {
    struct Case {
        std::string_view cell;
        std::optional<std::string> time;
    };
    // Cells hold milliseconds since 1970, with one optional sign. Negative values round down to
    // the second: -1001 is second -2 plus 999 ms, which prints as 23:59:58.999. The accepted range
    // runs from the first millisecond of year 0 to the last one of year 9999, and one step past
    // either end is refused. The 64-bit limits and a number too long for 64 bits are refused too,
    // without failing the row.
    const Case cases[] = {
        {"1000000", "1970-01-01T00:16:40Z"},
        {"+1000000", "1970-01-01T00:16:40Z"},
        {"-1", "1969-12-31T23:59:59.999Z"},
        {"-1000", "1969-12-31T23:59:59Z"},
        {"-1001", "1969-12-31T23:59:58.999Z"},
        {"1700000000123", "2023-11-14T22:13:20.123Z"},
        {"253402300799999", "9999-12-31T23:59:59.999Z"},
        {"-62167219200000", "0000-01-01T00:00:00Z"},
        {"253402300800000", std::nullopt},
        {"-62167219200001", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"-9223372036854775808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"1.5", std::nullopt},
        {"1e6", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& c : cases) {
        ImportSet set;
        // Only timePasswordChanged is given, so the test shows that this one column feeds both
        // updated_at and value_changed_at.
        std::string text = fmt::format("url,password,timePasswordChanged\nhttps://x.example,p,{}\n", c.cell);
        ASSERT_TRUE(firefox_csv(text, set, more_clock)) << c.cell;
        ASSERT_EQ(set.items.size(), 1u) << c.cell;
        const auto& item = set.items[0].item;
        if (c.time) {
            EXPECT_EQ(item.updated_at.rfc3339(), *c.time) << c.cell;
            EXPECT_EQ(item.value_changed_at, item.updated_at) << c.cell;
        } else {
            // An unusable time does not cost the login. The item gets the time of the clock, and
            // value_changed_at stays empty because nothing is known about it.
            EXPECT_EQ(item.updated_at, more_now) << c.cell;
            EXPECT_EQ(item.value_changed_at, std::nullopt) << c.cell;
        }
    }

    ImportSet own;
    ASSERT_TRUE(firefox_csv("url,username,password,httpRealm\n"
                            "chrome://,a,p,\n"
                            "chrome:,b,p,\n"
                            "chrome://x,c,p,\n"
                            ",,,\n",
                            own, more_clock));
    expect_items(own, {{"Firefox", "", ItemKind::password, "p", "b", "chrome:"}});
    EXPECT_EQ(own.skipped, (std::vector<std::string>{"chrome://: Firefox's own account",
                                                     "chrome://x: Firefox's own account", "(untitled): no password"}));
}

TEST(AppleCsv, FixtureBecomesLogins) {
    ImportSet set;
    ASSERT_TRUE(apple_csv(import::want::fixture("apple.csv"), set, more_clock));
    // A row with only a code still becomes a password item, with an empty value and the code as a
    // line of the note.
    expect_items(set, {
                           {"Apple Passwords", "Bank (bank.example)", ItemKind::password, "bpw", "me",
                            "https://bank.example/", "two\nlines"},
                           {"Apple Passwords", "Code only", ItemKind::password, "", "me2", "https://c.example",
                            "One-time password: otpauth://totp/C?secret=JBFHX9CSUMMI2IFV"},
                       });
    EXPECT_TRUE(set.skipped.empty());
}

TEST(Login, KindTableAndNames) {
    ImportSet set;
    // A password makes a password item, with the notes and then the code joined in its note.
    // Without a password, notes alone make a note whose value is the text, and a code alone makes
    // a password item with an empty value. With none of the three the entry is skipped.
    login(set, "G", {.name = "Both", .password = "pw", .notes = "n", .otp = "CODE"}, more_clock);
    // A name of blanks only counts as missing, so the host takes its place.
    login(set, "G", {.name = " \t", .url = "https://www.a.example", .otp = "CODE"}, more_clock);
    login(set, "G", {.name = "Note", .url = "nope", .username = "u", .notes = "text"}, more_clock);
    login(set, "G", {.name = "Empty"}, more_clock);
    login(set, "G", {.url = "not a url"}, more_clock);
    // A name with real text is kept as it is, outer blanks included; this helper does not tidy
    // names.
    login(set, "G", {.name = " keep spaces ", .password = "p"}, more_clock);
    expect_items(set, {
                           {"G", "Both", ItemKind::password, "pw", {}, {}, "n\nOne-time password: CODE"},
                           {"G", "a.example", ItemKind::password, "", {}, "https://www.a.example",
                            "One-time password: CODE"},
                           {"G", "Note", ItemKind::note, "text", "u", "nope"},
                           {"G", " keep spaces ", ItemKind::password, "p"},
                       });
    EXPECT_EQ(set.skipped, (std::vector<std::string>{"Empty: no password", "(untitled): no password"}));
}

TEST(HostName, HostWithoutWww) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"https://www.example.com/path?q=1", "example.com"},
        {"https://WWW.Example.COM", "example.com"},
        {"https://user:pw@sub.example.com:8443/", "sub.example.com"},
        {"http://www./", ""},  // only the prefix: what stays is empty
        {"https://wwwexample.com", "wwwexample.com"},
        {"https://[::1]:8080/", "[::1]"},
        {"ftp://files.example", "files.example"},
        {"example.com", std::nullopt},
        {"www.example.com/login", std::nullopt},
        {"mailto:a@example.com", std::nullopt},
        {"file:///etc/hosts", std::nullopt},
        {"https://", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [address, want] : cases) EXPECT_EQ(host_name(address), want) << address;
}

TEST(BrowserCsv, BadFilesFailWhole) {
    // Row A is valid and comes before the broken row B, so the checks below prove that nothing
    // read before the error is left in the set.
    const std::string stray = "name,url,username,password\nA,https://a,u,p\nB,\"https://b\"x,u,p\n";
    const std::string not_utf8 = "name,url,username,password\nA,https://a,u,\xFF\n";
    // chrome_csv takes a group name that the others do not have; the lambdas give the three
    // readers one signature so that they fit the same loop.
    auto chrome = [](std::string_view b, ImportSet& s, const Clock& c) { return chrome_csv(b, "Chrome", s, c); };
    auto firefox = [](std::string_view b, ImportSet& s, const Clock& c) { return firefox_csv(b, s, c); };
    auto apple = [](std::string_view b, ImportSet& s, const Clock& c) { return apple_csv(b, s, c); };
    std::vector<std::function<Result<void>(std::string_view, ImportSet&, const Clock&)>> readers = {chrome, firefox,
                                                                                                    apple};
    for (const auto& reader : readers) {
        for (const auto& [text, message] :
             {std::pair{stray, "bad CSV: error parsing data while strict checking enabled"},
              std::pair{not_utf8, "bad CSV: not UTF-8 text"}}) {
            ImportSet set;
            auto r = reader(text, set, more_clock);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind(), Error::Kind::Format);
            EXPECT_EQ(r.error().message(), message);
            EXPECT_TRUE(set.items.empty());
            EXPECT_TRUE(set.skipped.empty());
        }
    }
}

}  // namespace
}  // namespace tb::devtools::import_more
