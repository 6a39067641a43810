/*
 * Tests how an agent asks a vault's owner for secrets and how the answer gets back sealed. The
 * agent's side comes from ask_by_address, ask_by_code or ask_showing and holds a shown number or
 * code, a one-time key pair and an exchange share. The owner's side feeds the shown text, the key,
 * the share and the request id to answer, and seals a package with the resulting key through
 * seal_grant; the agent repeats the derivation with grant_key or open_grant. The tests before the
 * AgentCalls fixture need no server and cover text forms, records, the exchange and the sealing.
 * Those on the fixture send the same records through ApiClient to a test server and check the
 * requests as they arrived.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <set>
#include <thread>

#include "agent_request.hpp"
#include "agent_server.hpp"
#include "api.hpp"
#include "b64.hpp"
#include "block_on.hpp"
#include "hpke_peer.hpp"
#include "runtime.hpp"
#include "secrets.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::error_in;

using namespace tb;
using namespace tb::agent_request;

namespace {

// Puts the given bytes at the end of a zeroed key, so key_ending({4}) is 31 zero bytes and then 4.
// The copy starts at the end minus the tail's length, so a tail longer than the key would write in
// front of it.
seal::PublicKey key_ending(std::initializer_list<std::uint8_t> tail) {
    seal::PublicKey k{};
    std::copy(tail.begin(), tail.end(), k.end() - static_cast<std::ptrdiff_t>(tail.size()));
    return k;
}

// Returns a view and copies nothing: the text has to outlive the use of the view, so anything kept
// past the statement must be a named string or a constant.
crypto::BytesView bytes_of(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Every member present, as the service reports an approved request.
json::Value full_request() {
    // Two times are written in less common forms on purpose: grant_expires_at has a +02:00 offset
    // and expires_at half a second. A reader that dropped either would fail the comparisons in
    // RequestInfoRecord.
    return {{"id", "r-1"},
            {"client", "claude-code"},
            {"machine", "build-7"},
            {"ip_country", "NL"},
            {"ip_city", "Delft"},
            {"vault_hint", "Dev"},
            {"ephemeral", b64::enc(key_ending({4}))},
            {"pake", b64::enc(Share{1, 2, 3})},
            {"via_address", true},
            {"status", "approved"},
            {"reason", "r"},
            {"vault", "Dev"},
            {"keys", {"A", "B"}},
            {"grant_expires_at", "2030-01-01T10:00:00+02:00"},
            {"device_name", "Desk"},
            {"created_at", "2030-01-01T07:00:00Z"},
            {"expires_at", "2030-01-01T07:10:00.5Z"},
            {"answered_at", "2030-01-01T07:01:00Z"}};
}

// Builds a package with one item, the same on each call with the same arguments: the item's clock
// is fixed, so two packages can be compared whole. The value is a parameter so that the size test
// can grow the sealed bytes one by one.
GrantPackage package(std::string request_id, std::string value = "s3cret") {
    secrets::EnvData data;
    data.project_name = "Dev";
    data.env_name = "dev";
    data.items.emplace("API_KEY", secrets::SecretItem::make(std::move(value), FixedClock(Time::from_unix(1'700'000'000))));
    // The quarter second in the expiry shows whether fractions survive writing and reading.
    return {std::move(request_id), "Dev", true, std::move(data), std::vector<std::string>{"API_KEY"},
            Time::from_unix(1'900'000'000, 250'000'000)};
}

}  // namespace

TEST(AgentAddress, AcceptsOnlyTheExactForm) {
    const std::string good = "tba_" + std::string(26, 'a');
    struct Case {
        std::string text;
        bool ok;
    };
    // A good address is 30 bytes: the prefix "tba_" and 26 symbols out of a-z and 2-7. Several bad
    // rows keep the length at 30, such as the one with a leading space and 25 letters, so that a
    // check of the length alone would let them through.
    const Case cases[] = {
        {good, true},
        {"tba_abcdefghijklmnopqrstuvwxyz", true},
        {"tba_234567234567234567234567ab", true},
        {good.substr(0, 29), false},
        {good + "a", false},
        {"tba_" + std::string(25, 'a') + "A", false},
        {"tba_" + std::string(25, 'a') + "0", false},
        {"tba_" + std::string(25, 'a') + "1", false},
        {"tba_" + std::string(25, 'a') + "8", false},
        {"tba_" + std::string(25, 'a') + "9", false},
        {"TBA_" + std::string(26, 'a'), false},
        {"tbb_" + std::string(26, 'a'), false},
        {"tba-" + std::string(26, 'a'), false},
        {"tba_" + std::string(24, 'a') + "\xc3\xa9", false},  // 30 bytes, one of them not ASCII
        {" tba_" + std::string(25, 'a'), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_address(c.text), c.ok) << c.text;
}

TEST(AgentAddress, EveryNewAddressIsOneAndTheyDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto a = new_address();
        EXPECT_TRUE(is_address(a)) << a;
        seen.insert(a);
    }
    // A set drops duplicates, so a size of 200 means that no address was drawn twice.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(RequestCode, NewCodesUseOnlyTheUnambiguousSymbols) {
    std::set<char> used;
    for (int i = 0; i < 500; ++i) {
        auto c = new_code();
        // A new code comes without dashes: 13 symbols, each from the alphabet. The dashes are
        // added by format_code for display.
        ASSERT_EQ(c.size(), 13u) << c;
        for (char ch : c) {
            EXPECT_NE(code_alphabet.find(ch), std::string_view::npos) << c;
            EXPECT_EQ(std::string_view("01ILO").find(ch), std::string_view::npos) << c;
            used.insert(ch);
        }
    }
    // 6,500 draws reach every one of the 31 symbols.
    EXPECT_EQ(used.size(), code_alphabet.size());
}

TEST(RequestCode, WhatTheServiceNeverSeesHoldsAMillionValuesOrMore) {
    // A service guessing the unseen part of a code, or the number, wins one
    // request in more than a million at best.
    std::uint64_t tail = 1;
    // Multiplies the alphabet's size once for each symbol after the lookup part. With 13 symbols,
    // 8 of them sent for the lookup, five stay unseen: 31^5 = 28,629,151 values. Lengthening the
    // lookup part by two symbols would leave 29,791 and fail here.
    for (std::size_t i = lookup_len; i < code_len; ++i) tail *= code_alphabet.size();
    EXPECT_GE(tail, 1'000'000u);
    std::uint64_t numbers = 1;
    // Six digits give exactly 1,000,000, the lowest count the check accepts, so a shorter number
    // would fail.
    for (std::size_t i = 0; i < number_len; ++i) numbers *= 10;
    EXPECT_GE(numbers, 1'000'000u);
    // The one character more than lookup_len is the dash in the middle of the lookup part.
    EXPECT_EQ(code_lookup(new_code())->size(), lookup_len + 1);
}

TEST(RequestCode, CanonicalAndDisplayForms) {
    struct Case {
        const char* typed;
        const char* canonical;
        const char* display;
    };
    // Normalizing uppercases ASCII letters, keeps digits and drops the rest, including both bytes
    // of the "é". It does not swap look-alikes: "o0 il1" stays "O0IL1". Formatting groups just the
    // two known lengths, 8 symbols as 4-4 and 13 as 4-4-5; with 7, 9, 12 or 14 symbols the
    // canonical text comes back without dashes.
    const Case cases[] = {
        {"kx4f 9qpt m7r2x", "KX4F9QPTM7R2X", "KX4F-9QPT-M7R2X"},
        {"KX4F-9QPT-M7R2X", "KX4F9QPTM7R2X", "KX4F-9QPT-M7R2X"},
        {"kx4f9qptm7r2", "KX4F9QPTM7R2", "KX4F9QPTM7R2"},
        {"kx4f9qptm7r2xy", "KX4F9QPTM7R2XY", "KX4F9QPTM7R2XY"},
        {"kx4f 9qpt", "KX4F9QPT", "KX4F-9QPT"},
        {"kx4f-9qpt", "KX4F9QPT", "KX4F-9QPT"},
        {"KX4F9QPT", "KX4F9QPT", "KX4F-9QPT"},
        {"KX4F-9QPT", "KX4F9QPT", "KX4F-9QPT"},
        {" k.x_4f\t9q\xc3\xa9pt!", "KX4F9QPT", "KX4F-9QPT"},
        {"kx4f9qp", "KX4F9QP", "KX4F9QP"},
        {"kx4f9qpt2", "KX4F9QPT2", "KX4F9QPT2"},
        {"o0 il1", "O0IL1", "O0IL1"},
        {"", "", ""},
        {"--", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_code(c.typed), c.canonical) << c.typed;
        EXPECT_EQ(format_code(c.typed), c.display) << c.typed;
    }
}

TEST(RequestCode, OnlyAWholeCodeHasALookupPart) {
    struct Case {
        const char* typed;
        std::optional<std::string> lookup;
    };
    // Eight symbols alone get no lookup part, though format_code groups them like one: the caller
    // must be able to tell a whole code, whose last five symbols feed the exchange, from a part of
    // one. Twelve and fourteen symbols fail in the same way, while case, spaces and dashes do not
    // matter.
    const Case cases[] = {
        {"KX4F-9QPT-M7R2X", "KX4F-9QPT"},
        {" kx4f 9qpt m7r2x\n", "KX4F-9QPT"},
        {"KX4F9QPTM7R2X", "KX4F-9QPT"},
        {"KX4F-9QPT-M7R2", std::nullopt},
        {"KX4F-9QPT-M7R2XY", std::nullopt},
        {"KX4F-9QPT", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(code_lookup(c.typed), c.lookup) << c.typed;
}

TEST(CheckNumber, NewNumbersAreSixDigits) {
    std::set<char> used;
    for (int i = 0; i < 100; ++i) {
        auto n = new_number();
        ASSERT_EQ(n.size(), 6u) << n;
        // A number is text, not an integer: "042913" must come back with its leading zero, since
        // the exchange uses the characters shown.
        EXPECT_EQ(read_number(n), n);
        used.insert(n.begin(), n.end());
    }
    // The 600 digits drawn make about 60 of each, so a digit that is missing means a skewed draw.
    EXPECT_EQ(used.size(), 10u);
}

TEST(CheckNumber, ReadsOnlySixDigits) {
    struct Case {
        const char* typed;
        std::optional<std::string> digits;
    };
    // Space is trimmed at the ends, Unicode spaces included, but not inside, and what is left must
    // be six ASCII digits. The literals with hex escapes are split in two because an escape takes
    // in all hex digits that follow: unsplit, "\xa0" would swallow the "042913" after it.
    const Case cases[] = {
        {"042913", "042913"},
        {" 042913 ", "042913"},
        {"\xc2\xa0" "042913\xe3\x80\x80", "042913"},  // no-break and ideographic spaces
        {"\t999999\n", "999999"},
        {"000000", "000000"},
        {"42913", std::nullopt},
        {"0042913", std::nullopt},
        {"+042913", std::nullopt},
        {"-42913", std::nullopt},
        {"042 913", std::nullopt},
        {"04291a", std::nullopt},
        {"0429.3", std::nullopt},
        {"07", std::nullopt},
        {"", std::nullopt},
        {"      ", std::nullopt},
        {"\xef\xbc\x90" "42913", std::nullopt},  // a full-width 0
    };
    for (const auto& c : cases) EXPECT_EQ(read_number(c.typed), c.digits) << c.typed;
}

TEST(Exchange, BothSidesDeriveOneKeyOnlyFromWhatTheAgentShowed) {
    // The exchange is the same for both ways of asking; what differs is the shown text, a
    // six-digit number after an address or a code of 13 symbols.
    for (auto agent : {ask_by_address(), ask_by_code()}) {
        auto approver = answer(agent.shown, agent.ephemeral, agent.share, "r-1");
        ASSERT_TRUE(approver) << approver.error().text();
        // The agent gets to the key from its own secret state and the approver's share, so that
        // share has to travel back to it with the sealed grant.
        auto key = grant_key(agent, "r-1", approver->share);
        ASSERT_TRUE(key) << key.error().text();
        EXPECT_EQ(*key, approver->key) << agent.shown;
        // Each answer is fresh.
        auto again = answer(agent.shown, agent.ephemeral, agent.share, "r-1").value();
        EXPECT_NE(again.share, approver->share);
        EXPECT_EQ(grant_key(agent, "r-1", again.share).value(), again.key);

        // Near misses: one symbol off, another one-time key, another request.
        std::string off = agent.shown;
        // Changes the last symbol for certain: a '2' becomes '3' and anything else becomes '2'.
        // Both can stand in a number and in a code, so the text is still well formed and differs
        // in value alone.
        off.back() = off.back() == '2' ? '3' : '2';
        auto other = seal::ephemeral_keypair().second;
        struct Case {
            std::string shown;
            seal::PublicKey ephemeral;
            std::string id;
        };
        const Case cases[] = {
            {off, agent.ephemeral, "r-1"},
            {agent.shown.substr(1), agent.ephemeral, "r-1"},
            {agent.shown, other, "r-1"},
            {agent.shown, agent.ephemeral, "r-2"},
        };
        for (const auto& c : cases) {
            // A mismatch is no error at this stage: both sides still get a key, as the value()
            // calls require, but the two keys differ. The mistake shows up when the sealed grant
            // fails to open.
            auto missed = answer(c.shown, c.ephemeral, agent.share, c.id).value();
            EXPECT_NE(grant_key(agent, "r-1", missed.share).value(), missed.key) << c.shown << " " << c.id;
        }
        // Here the agent's side has the wrong request id, while the cases above change the
        // approver's input. The id is bound into the key from both ends.
        EXPECT_NE(grant_key(agent, "r-2", approver->share).value(), approver->key);
    }
}

TEST(Exchange, RefusesSharesThatAreNoElement) {
    auto agent = ask_by_address();
    Share not_canonical;
    not_canonical.fill(0xff);
    // An encoding is the non-negative (even) field element; the odd one is none.
    Share odd = agent.share;
    // The first byte of a valid share is even, so setting its lowest bit always changes it. The
    // result stays 32 bytes long and can be refused for its value alone.
    odd.front() |= 0x01;
    const Share cases[] = {Share{}, not_canonical, odd};
    for (const auto& bad : cases) {
        // Both directions are checked: answer refuses a bad share from the agent, and grant_key
        // refuses one from the approving side, with the same text.
        auto a = answer(agent.shown, agent.ephemeral, bad, "r-1");
        ASSERT_FALSE(a) << b64::enc(bad);
        EXPECT_EQ(a.error().text(), "invalid format: bad exchange share");
        auto k = grant_key(agent, "r-1", bad);
        ASSERT_FALSE(k) << b64::enc(bad);
        EXPECT_EQ(k.error().text(), "invalid format: bad exchange share");
    }
    // A share one byte short is refused by its length. The untouched share passes in the next
    // check, which shows that the refusals above came from the shares and not from the other
    // arguments.
    EXPECT_FALSE(grant_key(agent, "r-1", crypto::BytesView(agent.share).first(31)));
    EXPECT_TRUE(answer(agent.shown, agent.ephemeral, agent.share, "r-1"));
}

TEST(Exchange, AServiceWithItsOwnShareWinsOnlyByGuessingTheNumber) {
    // The service lists the agent's request with a key and share of its own
    // for a guess, and the owner types the number the agent shows. Each try
    // is one more request the owner approves; 2,000 wrong guesses with the
    // derivation as built open nothing, and only the right guess opens.
    const auto agent = ask_by_address();
    const auto p = package("r-1");
    constexpr int tries = 2'000;
    int opened = 0;
    for (int i = 0; i < tries; ++i) {
        // The offsets run from 1 to 2,000, modulo 1,000,000, so no guess can equal the shown
        // number. If the agent shows 999999, the first guess is 0, written as "000000"; without
        // the zero padding it would not be a six-digit number.
        auto guess = fmt::format("{:06}", (std::stoi(agent.shown) + 1 + i) % 1'000'000);
        ASSERT_NE(guess, agent.shown);
        // ask_showing makes a complete agent side for a number of the caller's choice, so the
        // service here holds the secret of the one-time key to which the grant gets sealed.
        auto own = ask_showing(guess);
        auto approver = answer(agent.shown, own.ephemeral, own.share, "r-1").value();
        auto sealed = seal_grant(own.ephemeral, approver.key, p).value();
        if (open_grant(own, "r-1", approver.share, sealed)) ++opened;
        // Nor does the key without the exchange, as HPKE alone.
        if (seal::open_with_aad(own.secret, bytes_of(info_label), bytes_of("r-1"), sealed)) ++opened;
    }
    EXPECT_EQ(opened, 0);

    // The control for the loop: the same steps with the right number do open the package, so the
    // 2,000 failures are due to the number and not to a faulty setup.
    auto right = ask_showing(agent.shown);
    auto approver = answer(agent.shown, right.ephemeral, right.share, "r-1").value();
    EXPECT_EQ(open_grant(right, "r-1", approver.share, seal_grant(right.ephemeral, approver.key, p).value()).value(), p);
}

TEST(ClientName, MapsKnownProgramsExactly) {
    struct Case {
        const char* client;
        const char* name;
    };
    // The match is exact, with no change of case and no trimming: "Claude-code" and " codex" come
    // back as they were sent. An empty name and the generic "mcp", "agent" and "terminal" become
    // "AI agent"; any other unknown name is shown unchanged.
    const Case cases[] = {
        {"claude-code", "Claude Code"}, {"codex", "Codex"},       {"cursor", "Cursor"},
        {"gemini-cli", "Gemini CLI"},   {"aider", "Aider"},       {"opencode", "OpenCode"},
        {"", "AI agent"},               {"mcp", "AI agent"},      {"agent", "AI agent"},
        {"terminal", "AI agent"},       {"Claude-code", "Claude-code"}, {"Terminal", "Terminal"},
        {" codex", " codex"},           {"my-bot", "my-bot"},
    };
    for (const auto& c : cases) EXPECT_EQ(client_name(c.client), c.name) << c.client;
    EXPECT_EQ(wait_auth("w.123"), "Wait w.123");
}

TEST(RequestInfoRecord, ReadsWithEveryOptionalMissingButNoRequiredOne) {
    auto full = json::from_value<RequestInfo>(full_request());
    ASSERT_TRUE(full) << full.error().text();
    // 10:00 at +02:00 is 08:00 UTC, so equality holds only if the offset is taken into account.
    EXPECT_EQ(full->grant_expires_at, Time::parse("2030-01-01T08:00:00Z").value());
    EXPECT_EQ(full->expires_at, Time::from_unix(Time::parse("2030-01-01T07:10:00Z")->secs, 500'000'000));
    EXPECT_EQ(full->keys, (std::vector<std::string>{"A", "B"}));

    for (const char* key : {"via_address", "ephemeral", "status", "id", "client", "created_at", "expires_at"}) {
        auto j = full_request();
        j.erase(key);
        // Goes through the text reader, whereas the whole record above was read from a parsed
        // value; the two must agree on which members are required.
        auto r = json::from_text<RequestInfo>(j.dump());
        ASSERT_FALSE(r) << key;
        EXPECT_EQ(r.error().text(), fmt::format("json error: missing field `{}`", key));
    }
    for (const char* key : {"machine", "ip_country", "ip_city", "vault_hint", "pake", "reason", "vault", "keys",
                            "grant_expires_at", "device_name", "answered_at"}) {
        // A member that is absent and one that is null must read alike, since both mean "none";
        // both are written back as null.
        for (bool as_null : {false, true}) {
            auto j = full_request();
            if (as_null) j[key] = nullptr;
            else j.erase(key);
            auto r = json::from_text<RequestInfo>(j.dump());
            ASSERT_TRUE(r) << key << ": " << r.error().text();
            auto back = json::to_value(*r);
            EXPECT_TRUE(back[key].is_null()) << key;
            // Takes the member under test out of both sides, so the comparison shows that its
            // absence changed nothing else in the record.
            back.erase(key);
            auto expected = json::to_value(*full);
            expected.erase(key);
            EXPECT_EQ(back, expected) << key;
        }
    }
    auto j = full_request();
    // No conversion takes place: the text "true" is not accepted for a boolean.
    j["via_address"] = "true";
    EXPECT_FALSE(json::from_value<RequestInfo>(j));
    j = full_request();
    j["created_at"] = "yesterday";
    EXPECT_FALSE(json::from_value<RequestInfo>(j));
}

TEST(RequestInfoRecord, OneTimeKey) {
    auto r = json::from_value<RequestInfo>(full_request()).value();
    EXPECT_EQ(r.ephemeral_key().value(), key_ending({4}));
    struct Case {
        std::string text;
        const char* error;
    };
    // A 32-byte key takes 43 base64url characters without padding. The first 42 carry 252 bits,
    // which are 31 bytes and four spare bits; those are zero because the last byte is 4, so the
    // shortened text decodes cleanly and fails on its length.
    const auto good = b64::enc(key_ending({4}));
    const Case cases[] = {
        {good + "=", "invalid format: base64: "},
        {good.substr(0, 42), "invalid format: bad one-time key"},  // 31 bytes
        {b64::enc(crypto::Bytes(33, 1)), "invalid format: bad one-time key"},
        {"", "invalid format: bad one-time key"},
        {good.substr(0, 42) + "+", "invalid format: base64: "},
    };
    for (const auto& c : cases) {
        r.ephemeral = c.text;
        auto k = r.ephemeral_key();
        ASSERT_FALSE(k) << c.text;
        // Compares only the start, because the decoder may add its own detail after "base64: ".
        // Padding and the "+" of the standard alphabet fail in the decoder; the empty text decodes
        // to no bytes and fails on its length.
        EXPECT_TRUE(k.error().text().starts_with(c.error)) << c.text << ": " << k.error().text();
    }

    // The agent's share: the same checks, and none is no share at all.
    EXPECT_EQ(r.pake_share().value(), (Share{1, 2, 3}));
    for (const auto& c : cases) {
        r.pake = c.text;
        auto share = r.pake_share();
        ASSERT_FALSE(share) << c.text;
        const std::string error = c.error;
        // Reuses the key's table: errors of the decoder are the same for both fields, while a
        // wrong length is reported in the share's own words.
        const std::string want = error.ends_with("bad one-time key") ? "invalid format: bad exchange share" : error;
        EXPECT_TRUE(share.error().text().starts_with(want)) << c.text << ": " << share.error().text();
    }
    r.pake.reset();
    ASSERT_FALSE(r.pake_share());
    EXPECT_EQ(error_in(r.pake_share()).text(), "invalid format: bad exchange share");
}

TEST(RequestInfoRecord, ActiveOnlyBeforeTheGrantEnds) {
    const Time end = Time::from_unix(2'000'000'000);
    struct Case {
        const char* status;
        std::optional<Time> expires;
        Time now;
        bool active;
    };
    // The end is exclusive: one nanosecond before it a grant is active, at that instant it is not.
    // The status must be exactly "approved" or "picked_up", and an approval without an end does
    // not count as active.
    const Case cases[] = {
        {"approved", end, end.plus_secs(-1), true},
        {"picked_up", end, end.plus_secs(-1), true},
        {"approved", end, Time::from_unix(end.secs - 1, 999'999'999), true},
        {"approved", end, end, false},
        {"picked_up", end, end, false},
        {"approved", end, end.plus_secs(1), false},
        {"approved", std::nullopt, end.plus_secs(-1), false},
        {"denied", end, end.plus_secs(-1), false},
        {"revoked", end, end.plus_secs(-1), false},
        {"expired", end, end.plus_secs(-1), false},
        {"Approved", end, end.plus_secs(-1), false},
    };
    auto r = json::from_value<RequestInfo>(full_request()).value();
    for (const auto& c : cases) {
        r.status = c.status;
        r.grant_expires_at = c.expires;
        EXPECT_EQ(r.active(c.now), c.active) << c.status << " at " << c.now.rfc3339();
    }
}

TEST(AgentBodies, AreWrittenInTableOrderWithNulls) {
    EXPECT_EQ(json::to_text(DenyReq{}), R"({"reason":null})");
    EXPECT_EQ(json::to_text(DenyReq{"wrong_number"}), R"({"reason":"wrong_number"})");
    EXPECT_EQ(json::to_text(ClaimReq{"KX4F-9QPT"}), R"({"code":"KX4F-9QPT"})");
    // The first two members are raw bytes that the codec writes as base64url without padding: {1,
    // 2, 3} becomes "AQID" and {4, 5} becomes "BAU". The fields are set by position, so a change
    // of order in ApproveReq has to be followed here.
    ApproveReq a{{1, 2, 3}, {4, 5}, "Dev", std::nullopt, Time::from_unix(1'900'000'000), std::nullopt, std::nullopt};
    // The whole text is compared, which fixes the order of the members and makes an unset one an
    // explicit null; leaving it out would fail.
    EXPECT_EQ(json::to_text(a),
              R"({"sealed":"AQID","pake":"BAU","vault":"Dev","keys":null,"grant_expires_at":"2030-03-17T17:46:40Z","device_id":null,"device_name":null})");
    auto device = DeviceId::random();
    a.keys = {"A", "B"};
    a.device_id = device;
    a.device_name = "Desk";
    EXPECT_EQ(json::to_text(a),
              fmt::format(R"({{"sealed":"AQID","pake":"BAU","vault":"Dev","keys":["A","B"],"grant_expires_at":"2030-03-17T17:46:40Z","device_id":"{}","device_name":"Desk"}})",
                          device.to_string()));
}

TEST(GrantPackageRecord, WritesInTableOrderAndReadsWithDefaults) {
    auto p = package("r-1");
    auto text = json::to_text(p);
    const char* order[] = {R"("request_id":"r-1")", R"("vault":"Dev")", R"("is_default":true)", R"("data":{)",
                           R"("keys":["API_KEY"])", R"("expires_at":"2030-03-17T17:46:40.250Z")"};
    std::size_t at = 0;
    for (const char* part : order) {
        // Each search starts where the previous part was found, so a member written too early is
        // not found and the order is checked along with the content.
        auto found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " in " << text;
        at = found;
    }
    EXPECT_EQ(json::from_text<GrantPackage>(text).value(), p);

    // Sets the package to what the reader must fill in when "keys" and "is_default" are missing:
    // none and false. The comparison after the erasures then proves those defaults, and that an
    // unknown member is ignored.
    p.keys.reset();
    p.is_default = false;
    EXPECT_NE(json::to_text(p).find(R"("keys":null)"), std::string::npos);
    auto j = json::Value::parse(json::to_text(p));
    j.erase("is_default");
    j.erase("keys");
    j["unknown"] = 1;
    EXPECT_EQ(json::from_value<GrantPackage>(j).value(), p);
    for (const char* key : {"request_id", "vault", "data", "expires_at"}) {
        auto k = json::Value::parse(json::to_text(p));
        k.erase(key);
        EXPECT_FALSE(json::from_value<GrantPackage>(k)) << key;
    }
}

TEST(GrantSeal, OpensInNodesHpkeAsTheAgentWould) {
    auto agent = ask_by_code();
    // The request id has a non-ASCII letter because it is authenticated as raw UTF-8 bytes; a side
    // that encoded it otherwise could not open the grant.
    auto p = package("ar-42 é");
    auto approver = answer(agent.shown, agent.ephemeral, agent.share, p.request_id).value();
    auto sealed = seal_grant(agent.ephemeral, approver.key, p).value();
    // The pre-shared key is the exchange key and its id is pake_label, while info_label is HPKE's
    // info and the request id its associated data. An agent in another language needs all four to
    // match byte for byte.
    const tb::testing::HpkePsk psk{grant_key(agent, p.request_id, approver.share).value(), bytes_of(pake_label)};
    auto plain = tb::testing::hpke_open(agent.secret, bytes_of(info_label), bytes_of(p.request_id), sealed, &psk);
    ASSERT_TRUE(plain) << plain.error().text();
    // The plaintext is the package's JSON and nothing else, with no header or length in front.
    EXPECT_EQ(*plain, json::to_text(p));
    EXPECT_EQ(json::from_text<GrantPackage>(*plain).value(), p);

    // Node refuses it under another request id or another label, without the
    // exchange's key, or with another pre-shared key or id, as it should.
    EXPECT_FALSE(tb::testing::hpke_open(agent.secret, bytes_of(info_label), bytes_of("ar-43 é"), sealed, &psk));
    EXPECT_FALSE(tb::testing::hpke_open(agent.secret, bytes_of(pake_label), bytes_of(p.request_id), sealed, &psk));
    EXPECT_FALSE(tb::testing::hpke_open(agent.secret, bytes_of(info_label), bytes_of(p.request_id), sealed));
    const tb::testing::HpkePsk other_key{crypto::Key32::random(), bytes_of(pake_label)};
    EXPECT_FALSE(
        tb::testing::hpke_open(agent.secret, bytes_of(info_label), bytes_of(p.request_id), sealed, &other_key));
    const tb::testing::HpkePsk other_id{psk.key, bytes_of(info_label)};
    EXPECT_FALSE(tb::testing::hpke_open(agent.secret, bytes_of(info_label), bytes_of(p.request_id), sealed, &other_id));

    EXPECT_EQ(open_grant(agent, p.request_id, approver.share, sealed).value(), p);
}

TEST(GrantSeal, OpensOnlyForItsOwnRequest) {
    auto agent = ask_by_address();
    auto approver = answer(agent.shown, agent.ephemeral, agent.share, "A").value();
    auto sealed = seal_grant(agent.ephemeral, approver.key, package("A")).value();
    auto other = open_grant(agent, "B", approver.share, sealed);
    ASSERT_FALSE(other);
    // The request id counts twice, in the key derivation and as associated data, so a wrong one
    // ends as a failed decryption.
    EXPECT_EQ(other.error().kind(), Error::Kind::Crypto);
    auto wrong = agent;
    // With the copy's secret replaced, the share and the request id are right and still do not
    // help: the one-time secret is needed as well.
    wrong.secret = crypto::Key32::random();
    EXPECT_FALSE(open_grant(wrong, "A", approver.share, sealed));
    auto flipped = sealed;
    flipped.back() ^= 1;
    EXPECT_FALSE(open_grant(agent, "A", approver.share, flipped));
    // Another answer of the approving side, or none that is an element.
    EXPECT_FALSE(open_grant(agent, "A", answer(agent.shown, agent.ephemeral, agent.share, "A")->share, sealed));
    // The share is checked before anything is decrypted, so the error names the share and not the
    // sealed bytes.
    auto none = open_grant(agent, "A", crypto::Bytes(32, 0), sealed);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "invalid format: bad exchange share");

    // Sealed for "A" but naming "B" inside.
    const seal::Psk psk{approver.key, bytes_of(pake_label)};
    auto inner = json::to_text(package("B"));
    // Calls the sealing function directly because seal_grant takes the request id from the package
    // itself and so cannot make the two disagree. Decryption succeeds here, and the refusal comes
    // from open_grant comparing the id inside with the one it was asked for.
    auto swapped = seal::seal_to_psk(agent.ephemeral, bytes_of(info_label), bytes_of("A"), psk, bytes_of(inner)).value();
    auto r = open_grant(agent, "A", approver.share, swapped);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "signature verification failed: the package is for another request");

    // Opens but is not a package.
    auto junk =
        seal::seal_to_psk(agent.ephemeral, bytes_of(info_label), bytes_of("A"), psk, bytes_of(R"({"vault":"Dev"})"))
            .value();
    // The bytes are authentic but required members are missing, so the error is of kind Json: a
    // failed decryption and a malformed package stay distinguishable.
    auto j = open_grant(agent, "A", approver.share, junk);
    ASSERT_FALSE(j);
    EXPECT_EQ(j.error().kind(), Error::Kind::Json);
}

TEST(GrantSeal, LimitIsOnTheSealedBytes) {
    auto [secret, pub] = seal::ephemeral_keypair();
    const auto key = crypto::Key32::random();
    // Measures the sealed size with an empty value. Each 'x' added later needs no JSON escape and
    // adds one byte, so max_sealed - base of them land exactly on the limit.
    const auto base = seal_grant(pub, key, package("r", "")).value().size();
    ASSERT_LT(base, max_sealed);
    auto exact = seal_grant(pub, key, package("r", std::string(max_sealed - base, 'x'))).value();
    // The limit is written out as 184,320 bytes, or 180 KiB, so that a change of max_sealed shows
    // up here. It is inclusive: this size passes and one byte more is refused.
    ASSERT_EQ(exact.size(), 184'320u);
    EXPECT_TRUE(check_sealed_size(exact));
    // seal_grant itself does not refuse a package that is too large, as value() shows; the caller
    // has to run check_sealed_size on the result.
    auto over = seal_grant(pub, key, package("r", std::string(max_sealed - base + 1, 'x'))).value();
    ASSERT_EQ(over.size(), 184'321u);
    auto refused = check_sealed_size(over);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "that is too much to send at once: choose fewer items");
    EXPECT_EQ(refused.error().code(), "too_large");
    EXPECT_TRUE(check_sealed_size({}));
}

// Gives each test its own server, runtime and signed-in client. Members are built in the order
// declared, and that order matters: the token comes from the server, and the client needs the
// server's address and the token. Destruction runs in reverse, so the client goes before the
// runtime and the server.
class AgentCalls : public ::testing::Test {
protected:
    tb::testing::TestServer srv;
    runtime::Runtime rt;
    std::string token = srv.add_account("owner@x");
    api::ApiClient api = api::ApiClient::make(srv.base(), crypto::SecretString(token));

    // Drives a task to its end on the fixture's runtime, within the common wait limit. The default
    // argument is evaluated where run is called, so the location passed on is that of the test's
    // line.
    template <class T>
    T run(Task<T> t, std::source_location at = std::source_location::current()) {
        return tb::testing::block_on(rt, std::move(t), tb::testing::wait_limit, at);
    }
    // An agent's request through the owner's address, and one by code.
    std::string put_via_address(const char* client = "codex") {
        auto a = srv.agents().put({{"client", client},
                                   {"machine", "ci-3"},
                                   {"ephemeral", b64::enc(key_ending({4}))},
                                   {"pake", b64::enc(key_ending({5}))},
                                   {"address", srv.agents().address_of("u-owner@x")}});
        EXPECT_EQ(a.status, 200) << a.body;
        return a.body.value("id", "");
    }
    // Sends no "pake", "machine" or address: the code is what leads the owner to this request. The
    // id comes back empty if the service's answer has none.
    std::string put_by_code(const char* code) {
        auto a = srv.agents().put({{"client", "cursor"}, {"ephemeral", b64::enc(key_ending({9}))}, {"code", code}});
        EXPECT_EQ(a.status, 200) << a.body;
        return a.body.value("id", "");
    }
    // Looks at the last request the server received, so it has to follow the call it checks before
    // another one is sent. A body of std::nullopt means that none was sent, which differs from the
    // body "null" of the calls that post without data.
    void expect_sent(const char* method, const std::string& target, std::optional<std::string> body) {
        auto r = srv.last();
        EXPECT_EQ(r.method, method);
        EXPECT_EQ(r.target, target);
        EXPECT_EQ(r.header("authorization"), "Bearer " + token);
        EXPECT_EQ(r.has_body, body.has_value()) << target;
        if (body) {
            EXPECT_EQ(r.body, *body) << target;
            EXPECT_EQ(r.header("content-type"), "application/json") << target;
        }
    }
};

TEST_F(AgentCalls, EachCallSendsItsMethodPathAndBody) {
    auto address = run(api.agent_address()).value();
    EXPECT_TRUE(is_address(address.address)) << address.address;
    expect_sent("GET", "/v1/account/agent-address", std::nullopt);
    EXPECT_EQ(address.address, srv.agents().address_of("u-owner@x"));

    auto via = put_via_address();
    auto coded = put_by_code("kx4f 9qpt");
    auto list = run(api.agent_requests()).value();
    expect_sent("GET", "/v1/agent-requests", std::nullopt);
    // Two requests exist, but the one made by code is not listed: the owner sees it after claiming
    // it with that code. The one sent to the address shows up at once.
    ASSERT_EQ(list.pending.size(), 1u);
    EXPECT_EQ(list.pending[0].id, via);
    EXPECT_TRUE(list.pending[0].via_address);
    EXPECT_EQ(list.pending[0].machine, "ci-3");
    EXPECT_EQ(list.pending[0].ephemeral_key().value(), key_ending({4}));
    EXPECT_EQ(list.pending[0].pake_share().value(), key_ending({5}));
    EXPECT_TRUE(list.recent.empty());

    // The client passes `since` on as it is, negative values included; the smallest 64-bit integer
    // checks that its sign and digits come through whole.
    auto waited = run(api.agent_requests_wait(-5)).value();
    expect_sent("GET", "/v1/agent-requests/wait?since=-5", std::nullopt);
    ASSERT_EQ(waited.pending.size(), 1u);
    run(api.agent_requests_wait(std::numeric_limits<std::int64_t>::min())).value();
    expect_sent("GET", "/v1/agent-requests/wait?since=-9223372036854775808", std::nullopt);

    auto claimed = run(api.agent_request_claim(" KX4F-9qpt ")).value();
    // The code goes out just as it was typed, spaces and mixed case included; bringing it to
    // canonical form is left to the service.
    expect_sent("POST", "/v1/agent-requests/claim", R"({"code":" KX4F-9qpt "})");
    EXPECT_EQ(claimed.id, coded);
    EXPECT_FALSE(claimed.via_address);

    ApproveReq body{{1, 2, 3}, {4, 5}, "Dev", std::vector<std::string>{"A"}, Time::from_unix(1'900'000'000),
                    std::nullopt, "Desk"};
    auto approved = run(api.agent_request_approve(via, body)).value();
    expect_sent("POST", "/v1/agent-requests/" + via + "/approve", json::to_text(body));
    EXPECT_EQ(approved.status, "approved");
    EXPECT_EQ(approved.grant_expires_at, body.grant_expires_at);
    EXPECT_EQ(srv.agents().sealed_of(via), "AQID");
    EXPECT_EQ(srv.agents().answer_of(via), "BAU");

    ASSERT_TRUE(run(api.agent_request_deny(coded, std::nullopt)));
    expect_sent("POST", "/v1/agent-requests/" + coded + "/deny", R"({"reason":null})");
    ASSERT_TRUE(run(api.agent_request_revoke(via)));
    expect_sent("POST", "/v1/agent-requests/" + via + "/revoke", "null");
    auto third = put_via_address();
    ASSERT_TRUE(run(api.agent_request_deny(third, "wrong_number")));
    expect_sent("POST", "/v1/agent-requests/" + third + "/deny", R"({"reason":"wrong_number"})");
    EXPECT_EQ(srv.agents().request(third)["reason"], "wrong_number");

    // Uses the same path as reading the address, and only the method tells them apart: GET reads,
    // POST replaces.
    auto rotated = run(api.agent_address_rotate()).value();
    expect_sent("POST", "/v1/account/agent-address", "null");
    EXPECT_TRUE(is_address(rotated.address));
    EXPECT_NE(rotated.address, address.address);

    auto after = run(api.agent_requests()).value();
    EXPECT_TRUE(after.pending.empty());
    std::vector<std::string> statuses;
    for (const auto& r : after.recent) statuses.push_back(r.status);
    // Nothing is pending any more: the first request was approved and then revoked, the claimed
    // one and the third were denied.
    EXPECT_EQ(statuses, (std::vector<std::string>{"revoked", "denied", "denied"}));
}

TEST_F(AgentCalls, TheIdIsOnePathSegment) {
    // The id is escaped as a single segment, "/" as %2F and "?" as %3F. Left as they are, they
    // would lead the call to another path or start a query.
    srv.script("POST", "/v1/agent-requests/a%2F..%2Fb%3Fx/revoke", {200, "{}"});
    ASSERT_TRUE(run(api.agent_request_revoke("a/../b?x")));
    EXPECT_EQ(srv.last().target, "/v1/agent-requests/a%2F..%2Fb%3Fx/revoke");
    srv.clear_requests();
    ApproveReq body{{1}, {2}, "Dev", std::nullopt, Time::from_unix(0), std::nullopt, std::nullopt};
    // Escaping cannot help with these: an empty id leaves no segment, and "." and ".." have a
    // meaning of their own in a path. They are refused with a Format error, and the request count
    // of zero below shows that nothing was sent.
    for (const char* id : {"", ".", ".."}) {
        EXPECT_EQ(error_in(run(api.agent_request_revoke(id))).kind(), Error::Kind::Format) << id;
        EXPECT_EQ(error_in(run(api.agent_request_deny(id, std::nullopt))).kind(), Error::Kind::Format) << id;
        EXPECT_EQ(error_in(run(api.agent_request_approve(id, body))).kind(), Error::Kind::Format) << id;
    }
    EXPECT_EQ(srv.request_count(), 0u);
}

TEST_F(AgentCalls, ServerRefusalsBecomeApiErrors) {
    put_by_code("KX4F9QPT");
    struct Case {
        const char* code;
        bool found;
    };
    // The service compares canonical forms; a near miss is unknown.
    const Case cases[] = {{"KX4F9QPZ", false}, {"KX4F9QP", false}, {"", false}, {"kx4f-9qpt", true}, {"kx4f-9qpt", false}};
    for (const auto& c : cases) {
        auto r = run(api.agent_request_claim(c.code));
        EXPECT_EQ(r.has_value(), c.found) << c.code;
        if (!r) {
            EXPECT_EQ(r.error().kind(), Error::Kind::Api) << c.code;
            EXPECT_EQ(error_in(r).status(), 404) << c.code;
        }
    }
    auto id = put_via_address();
    ASSERT_TRUE(run(api.agent_request_deny(id, std::nullopt)));
    // A request is answered once: the second denial meets one that is no longer pending and gets a
    // 409, whose code the client passes on.
    auto again = run(api.agent_request_deny(id, std::nullopt));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().status(), 409);
    EXPECT_EQ(again.error().code(), "not_pending");

    // One entry without its required members fails the whole list as a Json error, even with
    // status 200; no part of it is handed over.
    srv.script("GET", "/v1/agent-requests", {200, R"({"pending":[{"id":"x"}],"recent":[]})"});
    auto bad = run(api.agent_requests());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), Error::Kind::Json);
    // The "error" text of the reply becomes part of the message and "code" is kept apart, so
    // callers can decide by the code without reading the message.
    srv.script("POST", "/v1/account/agent-address", {500, R"({"error":"down","code":"unavailable"})"});
    auto down = run(api.agent_address_rotate());
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().text(), "api error (500): down");
    EXPECT_EQ(down.error().code(), "unavailable");
}

TEST_F(AgentCalls, TheLongPollHoldsOnlyItselfAndWakesOnNews) {
    // The hold is long so that the poll returns because of the new request and not because its
    // time ran out.
    srv.agents().set_hold(std::chrono::seconds(20));
    auto now_ms = Time::from_sys(std::chrono::system_clock::now()).unix_ms();
    auto waiting = std::async(std::launch::async, [&] {
        // The poll blocks its thread until it ends, so it gets a runtime of its own; the fixture's
        // stays free for the calls made meanwhile.
        runtime::Runtime own;
        return tb::testing::block_on(own, api.agent_requests_wait(now_ms));
    });
    // Other calls go on while the poll is held.
    tb::testing::within("the long poll to reach the server", [&] {
        while (srv.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_TRUE(run(api.agent_address()));
    // A wait of zero only looks at the state: a timeout means that the poll is still held after
    // the other call was answered.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later creation time than `since`
    auto id = put_via_address();
    auto got = waiting.get().value();
    ASSERT_EQ(got.pending.size(), 1u);
    EXPECT_EQ(got.pending[0].id, id);

    srv.agents().set_hold(std::chrono::milliseconds(50));
    // With `since` a minute ahead, no request counts as new, so the poll ends when its short hold
    // runs out. That is a normal empty answer and not an error.
    auto none = run(api.agent_requests_wait(Time::from_sys(std::chrono::system_clock::now()).unix_ms() + 60'000));
    EXPECT_TRUE(none.value().pending.empty());
}
