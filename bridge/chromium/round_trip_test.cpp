// The browser road end to end with the real peers: headless Chromium loads
// the test extension (testing/browser-extension), whose page script hands a
// page's frames to its worker, which opens the native host that the core's
// registration wrote; Chromium starts the real tambrel-bridge through the
// registered launcher, and the bridge relays to the bridge socket of a core
// (tbscript) that this test drives.
#include "chromium.hpp"
#include "harness.hpp"
#include "peers.hpp"
#include "testing.hpp"
#include "webauthn_rp.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace tb::bridge::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tb::testing::Chromium;

// The id Chromium derives from the "key" in the extension's manifest.
constexpr const char* extension_id = "lhcacmjleoejfnefelkelglfecdklhec";
// Base32 text used twice: inside the otpauth address saved with the North Bank login, and as
// oathtool's input. The code from the browser is thus checked against a separate implementation.
constexpr const char* totp_secret = "JBFHX9CSUMMI2IFV";
// 1,048,576 bytes, the largest frame that still passes; the frame test sends exactly this and then
// one byte more.
constexpr std::size_t frame_limit = 1 << 20;

std::string extension_dir() { return tb::testing::source_dir() + "/testing/browser-extension"; }

// The core on a data folder, one request line in and one reply line out.
class Core {
public:
    explicit Core(const fs::path& dir) : program_({"--dir", dir.string()}, tb::testing::build_dir() + "/bin/tbscript") {}

    // Requests and replies go strictly in turn: one line is written, then one line is awaited for
    // up to 20 seconds. The reply comes back whole, errors included; must is the variant that
    // accepts only success.
    json call(const std::string& method, const json& params = json::object()) {
        // dump() without an indent writes no line breaks and escapes those inside strings, so the
        // newline added here is the only one and ends the request.
        const std::string line = json{{"method", method}, {"params", params}}.dump() + "\n";
        if (!program_.send(bytes(line))) throw std::runtime_error(method + ": the core's input is closed");
        try {
            // The buffer is a member and not a local, so whatever the reader leaves in it carries
            // over to the next call.
            return json::parse(tb::testing::read_until(program_.out(), buffer_, '\n', Clock::now() + 20s));
        } catch (const std::runtime_error& e) {
            // Adds the method's name to a timeout or a closed pipe. A reply that is not JSON
            // raises the JSON library's own exception, which is no runtime_error and passes
            // through unchanged.
            throw std::runtime_error(method + ": no reply from the core: " + e.what());
        }
    }
    // Returns only what stands under "ok". An error reply becomes an exception, which fails the
    // running test with the method and the full reply in its message.
    json must(const std::string& method, const json& params = json::object()) {
        json reply = call(method, params);
        if (!reply.contains("ok")) throw std::runtime_error(method + ": " + reply.dump());
        return reply["ok"];
    }
    // Ends the process, as quitting the application does.
    bool stop() {
        // End of input is the signal to quit; the result is true only if the process then ends
        // with status zero.
        program_.close_in();
        return program_.exits_zero();
    }

private:
    Program program_;
    std::string buffer_;
};

// A frame that Chromium writes as exactly `size` bytes: compact JSON with the
// members in the order given, which the page keeps.
json padded_hello(int id, std::size_t size) {
    // Measured with an empty pad first: {"id":1,"pad":"","type":"hello"} is 32 bytes, so a size of
    // 1,048,576 takes 1,048,544 letters. An 'a' needs no escape and adds exactly one byte. `size`
    // must not be below the empty frame's length, or the subtraction wraps.
    json frame{{"id", id}, {"pad", ""}, {"type", "hello"}};
    frame["pad"] = std::string(size - frame.dump().size(), 'a');
    return frame;
}

// The code for a given second, not for the time oathtool happens to run: "@" passes the Unix time
// and -b marks the secret as base32. The line end is cut off so that the text compares equal to
// the reply's code.
std::string oathtool_at(std::time_t t) {
    int status = 0;
    auto out = tb::testing::run_output("oathtool --totp -b -N '@" + std::to_string(t) + "' " + totp_secret, &status);
    if (status != 0) throw std::runtime_error("oathtool failed");
    return out.substr(0, out.find('\n'));
}

// Base64 with the URL alphabet and no "=" at the end, the form WebAuthn's JSON uses for challenges
// and user handles. For "a" (01100001) the first six bits give 24, "Y"; the last two, filled up
// with zeros, give 16, "Q"; the result is "YQ".
std::string b64url(std::string_view text) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : text) {
        // Bits already written are never cleared; they move up and the mask of 63 hides them. At
        // most 12 bits are pending at a time, so the 32-bit accumulator loses nothing still
        // needed.
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) out += alphabet[(acc >> (bits -= 6)) & 63];
    }
    if (bits > 0) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
}

class ChromiumBridge : public ::testing::Test {
protected:
    // The order matters. The environment comes first, because the browser and the core inherit it
    // when they start. The items need the page server's port in their addresses, and the bridge
    // socket and the registration must exist before a page sends its first frame. A skip here
    // leaves out the test body, but TearDown still runs.
    void SetUp() override {
        if (!tb::testing::have_program("chromium")) GTEST_SKIP() << "chromium is not installed (scripts/deps installs it)";
        // Both the registration and Chromium find their folders from here.
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("TAMBREL_EXTENSION_IDS");
        // What the stand-in application reads when the bridge starts it.
        ::setenv("TB_STUB_RECORD", record.c_str(), 1);
        ::setenv("TB_STUB_SOCKET", (tmp.path() / "stub.sock").c_str(), 1);
        ::setenv("TB_STUB_DELAY_MS", "-1", 1);
        try {
            // The resolver rule sends every host name to this machine, so pages of northbank.com
            // and the others come from the local page server and no real site is contacted.
            browser.emplace(home / ".config/chromium", tmp.path() / "chromium.log",
                            std::vector<std::string>{"--host-resolver-rules=MAP * 127.0.0.1"});
        } catch (const Chromium::Unavailable& e) {
            GTEST_SKIP() << e.what();
        }
        // Checked early because the host's registration below names this id, and Chromium opens a
        // native host only for extensions its manifest allows. A different id would otherwise show
        // up only as a port that closes.
        ASSERT_EQ(browser->load_extension(extension_dir()), extension_id);

        core = std::make_unique<Core>(home / "data");
        core->must("create_vault", {{"vault_key", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"}, {"device_name", "desk"}});
        core->must("secrets_set", {{"vault", "Personal"}, {"name", "North Bank"}, {"kind", "password"},
                                   {"value", "north-pw-1"}, {"username", "ann"}, {"url", site("northbank.com")},
                                   {"totp", std::string("otpauth://totp/North:ann?secret=") + totp_secret}});
        core->must("secrets_set", {{"vault", "Personal"}, {"name", "South Shop"}, {"kind", "password"},
                                   {"value", "south-pw-2"}, {"username", "bob"}, {"url", site("southshop.com")}});
        core->must("secrets_set", {{"vault", "Personal"}, {"name", "Visa"}, {"kind", "card"}, {"value", "4111111111111111"},
                                   {"card", {{"holder", "Ann Example"}, {"exp_month", 12}, {"exp_year", 2031}}}});
        // Made through the core directly, not through a page, so the passkey test starts from a
        // finished registration. The origin carries the page server's port, since the signed
        // client data must match the page's origin exactly. Algorithm -7 is ES256.
        made = core->must("browser_host",
                          {{"request",
                            {{"type", "passkey_create"},
                             {"origin", origin("northbank.localhost")},
                             {"options",
                              {{"rp", {{"id", "northbank.localhost"}, {"name", "North Bank"}}},
                               {"user", {{"id", b64url("ann-handle")}, {"name", "ann"}, {"displayName", "Ann"}}},
                               {"challenge", made_challenge},
                               {"pubKeyCredParams", json::array({{{"type", "public-key"}, {"alg", -7}}})}}}}}});
        // must has already removed the envelope's "ok"; this one belongs to the browser host's own
        // reply inside it.
        ASSERT_TRUE(made["ok"].contains("credential")) << made;
        core->must("desktop_bridge_start");
        // canonical makes the path absolute, resolves links, and throws if the bridge has not been
        // built.
        auto written = core->must("desktop_browser_register", {{"bridge", fs::canonical(bridge_program()).string()},
                                                               {"app", stub_app()},
                                                               {"extension_ids", json::array({extension_id})},
                                                               {"browsers", "chromium"}});
        // The folder this Chromium profile reads its hosts from, and no other.
        const auto manifest = home / ".config/chromium/NativeMessagingHosts/app.tambrel.bridge.json";
        // Compares the whole list, so a manifest written for a second browser would fail here too.
        ASSERT_EQ(written, json::array({{{"browser", "chromium"}, {"manifest", manifest.string()}}}));
    }

    // Reads the record word by word and signals each "pid=" entry: "pid=4711" ends process 4711.
    // If the application never started, or the test was skipped, there is no file and the loop
    // does nothing.
    void TearDown() override {
        // The stand-in application waits for a signal; it is ours to end.
        std::ifstream in(record);
        std::string word;
        while (in >> word)
            if (word.starts_with("pid=")) ::kill(std::stoi(word.substr(4)), SIGTERM);
    }

    // Without a slash at the end, as WebAuthn compares origins; site adds the slash for addresses.
    std::string origin(const std::string& host) const { return "http://" + host + ":" + std::to_string(pages.port()); }
    std::string site(const std::string& host) const { return origin(host) + "/"; }

    // What the worker answers for one batch on a port of its own:
    // {"replies": [...], "disconnected": bool, "error": text or null}.
    json send(const std::string& page, const json& frames, std::chrono::milliseconds wait = 10s) {
        const json request{{"frames", frames}, {"wait_ms", wait.count()}};
        // The listener is in place before the message is posted, so a quick answer cannot be
        // missed. The page also receives its own to_native message, which has no from_native and
        // is passed over. The request's JSON goes into the script as an object literal.
        const std::string expression = R"(new Promise(done => {
              addEventListener('message', function got(e) {
                if (e.source !== window || !e.data || !e.data.from_native) return;
                removeEventListener('message', got);
                done(e.data.from_native);
              });
              postMessage({to_native: )" + request.dump() +
                                       R"(}, '*');
            }))";
        // Waits ten seconds longer than the worker does, so that the worker's report of missing
        // replies arrives before the evaluation itself gives up: 40 s for the worker means 50 s
        // here.
        return browser->evaluate(page, expression, wait + 10s);
    }
    // The one reply of a one-frame batch.
    json ask(const std::string& page, const json& frame) {
        // A bridge that closed or stayed silent gives no reply, and that throws with the worker's
        // full answer, its error text included. A reply that carries an error is returned like any
        // other.
        json answer = send(page, json::array({frame}));
        if (answer["replies"].size() != 1) throw std::runtime_error("no reply: " + answer.dump());
        return answer["replies"][0];
    }

    // Order matters: `home` and `record` are built from `tmp`, so it comes first. Destruction runs
    // in reverse: the core and the browser go before the page server, and the folder they use goes
    // last.
    tb::testing::TempDir tmp;
    fs::path home = tmp.path() / "home";
    fs::path record = tmp.path() / "started.txt";
    tb::testing::PageServer pages;
    std::optional<Chromium> browser;
    std::unique_ptr<Core> core;
    std::string made_challenge = b64url("registration challenge of the test");
    json made;  // the registration "passkey_create" gave
};

TEST_F(ChromiumBridge, LookupsFillsCodesAndSavesFollowThePage) {
    const auto north = browser->open(site("northbank.com") + "login");
    const auto south = browser->open(site("southshop.com") + "login");
    const auto lookalike = browser->open(site("northbamk.com") + "login");

    // Hello first: the bridge server's own answer over the same road.
    auto hello = send(north, json::array({{{"id", 1}, {"type", "hello"}}, {{"id", 2}, {"type", "logins"}, {"url", ""}}}));
    ASSERT_EQ(hello["replies"].size(), 2u) << hello;
    EXPECT_EQ(hello["replies"][0]["id"], 1);
    EXPECT_EQ(hello["replies"][0]["ok"]["locked"], false) << hello;
    // Only the two password items count; the card and the passkey made in SetUp do not.
    EXPECT_EQ(hello["replies"][0]["ok"]["logins"], 2) << hello;
    const json north_logins = hello["replies"][1]["ok"];
    ASSERT_EQ(north_logins.size(), 1u) << hello;
    EXPECT_EQ(north_logins[0]["username"], "ann");
    const std::string ann = north_logins[0]["id"];

    // Apart from its id, the frame is the one the north page sent, with an empty "url", yet it
    // finds bob and not ann. The site is taken from the page that asks and not from the frame.
    const json south_logins = ask(south, {{"id", 3}, {"type", "logins"}, {"url", ""}})["ok"];
    ASSERT_EQ(south_logins.size(), 1u) << south_logins;
    EXPECT_EQ(south_logins[0]["username"], "bob");

    EXPECT_EQ(ask(north, {{"id", 4}, {"type", "fill"}, {"url", ""}, {"login", ann}})["ok"],
              json({{"username", "ann"}, {"password", "north-pw-1"}}));
    // Another site's page never gets that password.
    auto elsewhere = ask(south, {{"id", 5}, {"type", "fill"}, {"url", ""}, {"login", ann}});
    EXPECT_EQ(elsewhere["error"]["code"], "not_allowed") << elsewhere;

    auto warned = ask(lookalike, {{"id", 6}, {"type", "lookalike"}, {"url", ""}});
    EXPECT_EQ(warned["ok"], json({{"page", "northbamk.com"}, {"reason", "typo"}, {"saved", "northbank.com"}})) << warned;
    // A suspicious page gets an empty list and no error; the warning comes only from the separate
    // "lookalike" request, which gives null for the genuine site below.
    EXPECT_EQ(ask(lookalike, {{"id", 7}, {"type", "logins"}, {"url", ""}})["ok"], json::array());
    EXPECT_EQ(ask(north, {{"id", 8}, {"type", "lookalike"}, {"url", ""}})["ok"], nullptr);

    // The code of the second the request was answered in, either side of it.
    const std::time_t before = std::time(nullptr);
    auto code = ask(north, {{"id", 9}, {"type", "totp"}, {"url", ""}, {"login", ann}});
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(code.contains("ok")) << code;
    // If the request leaves at second 29 of a period and is answered at second 30, the two times
    // give different codes and either may be right. oathtool runs after both times are taken, so
    // its own delay does not matter.
    EXPECT_TRUE(code["ok"]["code"] == oathtool_at(before) || code["ok"]["code"] == oathtool_at(after)) << code;
    EXPECT_EQ(code["ok"]["period"], 30);

    auto saved = ask(south, {{"id", 10}, {"type", "save_login"}, {"url", ""}, {"username", "carol"}, {"password", "carol-pw-3"}});
    EXPECT_EQ(saved["ok"]["status"], "new") << saved;
    bool listed = false;
    for (const auto& item : core->must("secrets_items", {{"vault", "Personal"}}))
        if (item["username"] == "carol") {
            listed = true;
            EXPECT_EQ(item["kind"], "password");
            EXPECT_NE(item["url"].get<std::string>().find("southshop.com"), std::string::npos) << item;
        }
    EXPECT_TRUE(listed) << "the saved login is not among the vault's items";
    // Bob and the newly saved carol: the login is not only stored but also found again under the
    // site of the page that saved it.
    EXPECT_EQ(ask(south, {{"id", 11}, {"type", "logins"}, {"url", ""}})["ok"].size(), 2u);
}

TEST_F(ChromiumBridge, PasskeyAndCardAnswerOnlyTheirOwnSite) {
    const json registration = made["ok"]["credential"];
    const std::string rp = "northbank.localhost";
    // The checker takes a list of cases and returns a list of results. Its "credential" for this
    // registration is what the later assertion is verified against, so the test stops if this case
    // fails.
    auto registered = tb::testing::webauthn_rp(json::array(
        {{{"kind", "registration"}, {"response", registration}, {"challenge", made_challenge},
          {"origin", origin(rp)}, {"rp_id", rp}}}))[0];
    ASSERT_EQ(registered["verified"], true) << registered;

    const auto own = browser->open(site(rp));
    // Also a localhost name over plain http, like the passkey's own site, so the refusal below
    // comes from the site being a different one and not from the kind of address.
    const auto other = browser->open(site("southshop.localhost"));
    const std::string challenge = b64url("assertion challenge of the test");
    // One frame for both pages, with "origin" left empty: the only thing that differs between the
    // accepted and the refused request is the page that sends it.
    const json get{{"id", 1}, {"type", "passkey_get"}, {"origin", ""}, {"credential_id", registration["id"]},
                   {"options", {{"rpId", rp}, {"challenge", challenge}}}};
    auto asserted = ask(own, get);
    ASSERT_TRUE(asserted.contains("ok")) << asserted;
    // Verified with a challenge different from the registration's, so replaying the earlier
    // response could not pass.
    auto checked = tb::testing::webauthn_rp(json::array(
        {{{"kind", "authentication"}, {"response", asserted["ok"]["credential"]}, {"challenge", challenge},
          {"origin", origin(rp)}, {"rp_id", rp}, {"credential", registered["credential"]}}}))[0];
    EXPECT_EQ(checked["verified"], true) << checked;

    auto refused = ask(other, get);
    EXPECT_EQ(refused["error"]["code"], "security") << refused;
    EXPECT_FALSE(refused.contains("ok"));

    auto wallet = ask(own, {{"id", 2}, {"type", "wallet"}});
    ASSERT_EQ(wallet["ok"]["cards"].size(), 1u) << wallet;
    const json card{{"id", 3}, {"type", "fill_card"}, {"url", ""}, {"card", wallet["ok"]["cards"][0]["id"]}};
    EXPECT_EQ(ask(own, card)["ok"]["number"], "4111111111111111");
    // A plain http page that is not this machine's gets no card.
    const auto plain = browser->open(site("northbank.com"));
    EXPECT_EQ(ask(plain, card)["error"]["code"], "bad_url");
}

TEST_F(ChromiumBridge, OneMebibyteFramePassesAndOneByteMoreEndsTheBridge) {
    const auto page = browser->open(site("northbank.com"));
    // The small hello behind the large frame shows that the bridge read exactly to the frame's end
    // and went on with the next one.
    auto whole = send(page, json::array({padded_hello(1, frame_limit), {{"id", 2}, {"type", "hello"}}}));
    ASSERT_EQ(whole["replies"].size(), 2u) << whole;
    EXPECT_EQ(whole["replies"][0]["id"], 1);
    EXPECT_EQ(whole["replies"][0]["ok"]["app"], true);
    EXPECT_EQ(whole["replies"][1]["id"], 2);
    EXPECT_EQ(whole["disconnected"], false);

    // At 1,048,577 bytes neither this frame nor the valid one queued behind it is answered; the
    // port closes and the worker gets an error text.
    auto over = send(page, json::array({padded_hello(3, frame_limit + 1), {{"id", 4}, {"type", "hello"}}}));
    EXPECT_EQ(over["replies"], json::array()) << over;
    EXPECT_EQ(over["disconnected"], true) << over;
    EXPECT_TRUE(over["error"].is_string()) << over;
    // Only that bridge ended: the next port gets a bridge that relays.
    EXPECT_EQ(ask(page, {{"id", 5}, {"type", "hello"}})["id"], 5);
}

TEST_F(ChromiumBridge, StoppedCoreMakesTheBridgeStartTheAppThenAnswerNotRunning) {
    const auto page = browser->open(site("northbank.com"));
    ASSERT_EQ(ask(page, {{"id", 1}, {"type", "hello"}})["ok"]["app"], true);
    ASSERT_TRUE(core->stop());

    const auto asked = Clock::now();
    // The default wait of 10 s would run out first, as the bridge spends at least 60 × 250 ms = 15
    // s on its attempts.
    auto answer = send(page, json::array({{{"id", 2}, {"type", "logins"}, {"url", ""}}}), 40s);
    const auto waited = Clock::now() - asked;
    ASSERT_EQ(answer["replies"].size(), 1u) << answer;
    EXPECT_EQ(answer["replies"][0],
              json({{"id", 2}, {"error", {{"code", "app_not_running"}, {"message", "Open the tambrel app to use your logins."}}}}));
    // Sixty further attempts, 250 ms apart, before the bridge answers itself.
    EXPECT_GE(waited, 15s);

    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One line per start, so the bridge launches the application once and then only retries the
    // socket.
    ASSERT_EQ(lines.size(), 1u) << "the application was started " << lines.size() << " times";
    // Two arguments are the program's name and --background. The spaces at both ends make the
    // match cover whole words.
    EXPECT_NE(lines[0].find(" argc=2 arg=--background "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace tb::bridge::test
