/*
 * Follows a service token from creation to use: its text forms, its registration in a vault's
 * manifest, lookup by name or id, and the opening of sealed data by its holder. The Vault fixture
 * plays the issuing side and also builds the reply a server would give, so new_token's request can
 * be fed straight into open_runtime. Sealed data and wrapped keys are bound to ids, key ids or
 * versions, and the refusal tests change one of these at a time. Success and failure are mostly
 * compared as text through err, which pins the exact messages.
 */
#include "tokens.hpp"

#include <gtest/gtest.h>

#include "b64.hpp"
#include "record_codec.hpp"
#include "sealed_record.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::tokens_test {
namespace {

using namespace tb::secrets;

// The fixture's clock starts here and stays put, so created_at and expiry times can be compared
// exactly.
const Time t0 = Time::parse("2024-05-01T08:00:00Z").value();

// Gives "ok" for success, so a table can hold accepted and refused cases side by side with a
// single comparison.
std::string err(const auto& r) { return r ? std::string("ok") : r.error().text(); }

// Secret bytes are 0 to 31 and id bytes count up from 0xa0. Nothing is random, so each text form
// derived from this token can be written down as a literal.
ServiceToken fixed_token() {
    std::array<std::uint8_t, 32> secret;
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(i);
    ids::Raw id;
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xa0 + i);
    return ServiceToken{Key32(secret), TokenId::from_bytes(id)};
}

std::string str(const crypto::SecretString& s) { return std::string(s.view()); }

// One vault "Dev" with one slot holding one item.
struct Vault {
    SecretsBook book;
    ProjectId vault = ProjectId::random();
    EnvId env = EnvId::random();
    FixedClock clock{t0};

    Vault() {
        // The vault must be inserted before the next line, since at() throws for an id that is not
        // in the map.
        book.insert_vault(vault, env, "Dev", false, clock);
        book.projects.at(vault).env_data_mut(env).items.emplace("API_KEY", SecretItem::make("s3cr3t", clock));
    }
    Project& project() { return book.projects.at(vault); }
    Key32 slot_key() { return project().manifest.envs.at(env).current_key().value(); }
    // What the server would hand the holder of `token` for the slot.
    RuntimeResp runtime(const proto::CreateTokenReq& req, std::int64_t version = 3) {
        // Vault id, slot id and version all go into the seal, so the reply below has to repeat
        // exactly these values or the data will not open. The key id and wrapped key are taken
        // from the creation request as they are.
        auto sealed = EnvData::seal(project().envs.at(env), slot_key(), vault, env, version);
        return RuntimeResp{req.key_id, b64::enc(sealed), req.wrapped_key, vault, env, version};
    }
};

// ---- text forms ----

TEST(ServiceToken, TextFormsMatchAnIndependentComputation) {
    // Computed outside this code base (Python's hmac and hashlib).
    auto t = fixed_token();
    // These literals fix the derivations as well as the layout. If one of them changes, tokens
    // already handed out would produce a different bearer, hash or wrap key than before.
    EXPECT_EQ(str(t.expose()), "tbst_ucq2fi5euwtkpkfjvkv2zlnov4_AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    EXPECT_EQ(str(t.auth_bearer()), "tbsb_ucq2fi5euwtkpkfjvkv2zlnov4_L8V-7rfVSgUmS4xQ3GJBhY8if6cUDDWfAQDWwS49WWw");
    EXPECT_EQ(t.auth_hash(), "de043c94f7a88b4d65e37feaddb1ed91423b0f72208c61df91553e81c0caf582");
    EXPECT_EQ(b64::enc(t.wrap_key().bytes()), "FpjoophAMGfXy9_y7_Orlm7gGrgoSmVLJQAUxQrkCsE");
    EXPECT_EQ(t.debug(), "ServiceToken(ucq2fi5euwtkpkfjvkv2zlnov4)");
}

TEST(ServiceToken, GeneratedTextsShareTheIdAndHaveTheirLengths) {
    auto t = ServiceToken::generate();
    auto text = str(t.expose());
    auto bearer = str(t.auth_bearer());
    // 5 characters of prefix, 26 of id, one underscore and 43 of unpadded base64 for 32 bytes make
    // 75. The substr offsets below follow from this: the id starts at 5 and the last part at 32.
    ASSERT_EQ(text.size(), 75u);
    ASSERT_EQ(bearer.size(), 75u);
    EXPECT_TRUE(text.starts_with("tbst_"));
    EXPECT_TRUE(bearer.starts_with("tbsb_"));
    // 27 characters cover the id and the underscore after it.
    EXPECT_EQ(text.substr(5, 27), bearer.substr(5, 27));
    EXPECT_EQ(text.substr(5, 26), t.id.to_string());
    EXPECT_NE(text.substr(32), bearer.substr(32));
    auto hash = t.auth_hash();
    ASSERT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(t.debug().find(text.substr(32)), std::string::npos);
    // 96 characters of unpadded base64 stand for 72 bytes, so the wrapped form is 40 bytes longer
    // than the 32-byte key itself.
    EXPECT_EQ(wrap_for_token(t.wrap_key(), t.id, ProjectId::random(), EnvId::random(), Key32::random()).size(), 96u);
    EXPECT_NE(ServiceToken::generate().expose(), t.expose());
}

TEST(ServiceToken, ParseAcceptsBlanksAndEitherCaseAndRefusesAllElseAlike) {
    const std::string good = str(fixed_token().expose());
    const std::string id = good.substr(5, 26);
    const std::string secret = good.substr(32);
    std::string upper_id = id;
    for (auto& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // 31 and 33 bytes encode to 42 and 44 characters of well-formed base64, so these rows are
    // refused for the length of the secret and not for its alphabet.
    const std::string b31 = b64::enc(crypto::Bytes(31, 7));
    const std::string b33 = b64::enc(crypto::Bytes(33, 7));

    // Only the id may change case. The secret is base64, where case carries meaning, and the
    // prefix has to match exactly.
    const std::string accepted[] = {good, "  " + good + "\n", "\t" + good + "\r\n", "tbst_" + upper_id + "_" + secret};
    for (const auto& text : accepted) {
        auto t = ServiceToken::parse(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->id, fixed_token().id) << text;
        EXPECT_EQ(t->secret, fixed_token().secret) << text;
    }

    // 43 base64 characters hold 258 bits, two more than 32 bytes need. The good secret ends in
    // "8", value 60 or 111100 in binary; "9" is 61 or 111101, which sets a spare bit. Accepting it
    // would give one secret two spellings.
    const std::string refused[] = {
        "",
        "tbst",
        "tbst_",
        "tbsb_" + id + "_" + secret,            // a bearer, not a token
        "TBST_" + id + "_" + secret,            // the prefix is exact
        "tbst_" + id + secret,                  // no separator
        "tbst_" + id.substr(1) + "_" + secret,  // 25-letter id
        "tbst_" + id + "_" + b31,
        "tbst_" + id + "_" + b33,
        "tbst_" + id + "_" + secret + "=",
        "tbst_" + id + "_" + secret.substr(0, 42) + "9",  // non-zero trailing bits
        "tbst_" + id + "_" + secret + " x",
    };
    // A single message serves all refusals, so the error does not tell which part of the text was
    // wrong and does not echo the input.
    const std::string message = "invalid format: not a tambrel service token (expected tbst_…)";
    for (const auto& text : refused) {
        auto t = ServiceToken::parse(text);
        ASSERT_FALSE(t) << text;
        EXPECT_EQ(t.error().kind(), Error::Kind::Format);
        EXPECT_EQ(t.error().text(), message) << text;
        // message() leaves out the "invalid format: " prefix that text() adds. The length is in
        // bytes: 44 ASCII characters and three bytes for the ellipsis.
        EXPECT_EQ(t.error().message().size(), 47u);
    }
}

TEST(ServiceToken, BearerTokenIdReadsOnlyBearers) {
    auto t = fixed_token();
    const std::string bearer = str(t.auth_bearer());
    std::string upper = bearer;
    // Positions 5 to 30 are the 26 id letters; the prefix stays in lower case because it is
    // matched exactly.
    for (std::size_t i = 5; i < 31; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    EXPECT_EQ(bearer_token_id(bearer), t.id);
    EXPECT_EQ(bearer_token_id(upper), t.id);
    // 32 characters end just after the underscore, which is enough to read the id. The
    // 31-character case below lacks the underscore and gives nothing.
    EXPECT_EQ(bearer_token_id(bearer.substr(0, 32)), t.id);  // what follows the "_" is not examined
    EXPECT_EQ(bearer_token_id(str(t.expose())), std::nullopt);
    EXPECT_EQ(bearer_token_id(" " + bearer), std::nullopt);  // not trimmed
    EXPECT_EQ(bearer_token_id(bearer.substr(0, 31)), std::nullopt);
    EXPECT_EQ(bearer_token_id("tbsb"), std::nullopt);
    EXPECT_EQ(bearer_token_id("tbsb_" + bearer.substr(6)), std::nullopt);
}

// ---- creating and finding ----

TEST(NewToken, RegistersWhatTheHolderNeedsAndRecordsTheToken) {
    Vault v;
    auto expiry = t0.plus_secs(86'400);
    // One call yields both halves: the token, which goes to the holder, and the request meant for
    // the server. It also writes the token's entry into the manifest of the book it was given.
    auto [token, req] = new_token(v.book, v.vault, v.env, "ci deploy", expiry, v.clock).value();
    EXPECT_EQ(req.token_id, token.id);
    EXPECT_EQ(req.project_id, v.vault);
    EXPECT_EQ(req.env_id, v.env);
    EXPECT_EQ(req.auth_hash, token.auth_hash());
    // The key id names the slot key that was wrapped, so the holder can tell after unwrapping
    // whether the right key came out.
    EXPECT_EQ(req.key_id, key_id(v.slot_key()));
    EXPECT_EQ(req.wrapped_key.size(), 96u);
    EXPECT_EQ(req.expires_at, expiry);

    const TokenMeta& meta = v.project().manifest.tokens.at(token.id);
    EXPECT_EQ(meta.name, "ci deploy");
    EXPECT_EQ(meta.env, v.env);
    // The manifest keeps the wrap key, which together with the ids is what wrap_for_token needs to
    // wrap a slot key for this token. The token's secret is not needed for that.
    EXPECT_EQ(meta.wrap_key.view(), b64::enc(token.wrap_key().bytes()));
    EXPECT_EQ(meta.created_at, t0);
    EXPECT_EQ(meta.expires_at, expiry);
    EXPECT_FALSE(meta.revoked);
    // Neither the token's secret nor its bearer is kept.
    auto stored = json::to_text(v.book);
    // Position 32 is where the secret part begins. The id before it is expected in the book, so
    // searching for the whole text would prove less.
    EXPECT_EQ(stored.find(str(token.expose()).substr(32)), std::string::npos);
    EXPECT_EQ(stored.find(str(token.auth_bearer()).substr(32)), std::string::npos);

    // Closes the loop: the token unwraps the slot key from the reply, and that key opens the
    // sealed slot data.
    auto data = open_runtime(token, v.runtime(req)).value();
    EXPECT_EQ(data.items.at("API_KEY").value.view(), "s3cr3t");
}

TEST(NewToken, RefusalsLeaveTheBookUnchanged) {
    Vault v;
    auto deleted_env = EnvId::random();
    // A copy of the live slot's manifest entry under a new id, marked deleted. emplace returns an
    // iterator and a flag, hence first->second. In the table below such a slot gets the same
    // answer as an id that was never there.
    v.project().manifest.envs.emplace(deleted_env, v.project().manifest.envs.at(v.env)).first->second.deleted = true;
    auto before = v.book;

    struct Case {
        ProjectId vault;
        EnvId env;
        std::string name;
        const char* text;
    };
    const Case cases[] = {
        {ProjectId::random(), v.env, "ci", "not found: project"},
        {v.vault, EnvId::random(), "ci", "not found: vault storage"},
        {v.vault, deleted_env, "ci", "not found: vault storage"},
        {v.vault, v.env, "", "invalid format: invalid token name \"\": up to 64 letters, digits, '-', '_', '.' or spaces"},
        {v.vault, v.env, "ci/cd",
         "invalid format: invalid token name \"ci/cd\": up to 64 letters, digits, '-', '_', '.' or spaces"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err(new_token(v.book, c.vault, c.env, c.name, std::nullopt, v.clock)), c.text) << c.name;
        // Compared after each case, because the cases share one book and a partial write by one
        // refusal would carry over into the next.
        EXPECT_EQ(v.book, before);
    }
}

TEST(NewToken, FiftyActiveTokensAreTheLimitExpiredOnesIncluded) {
    Vault v;
    for (int i = 0; i < 50; ++i) {
        // Half of them long expired: they still count.
        std::optional<Time> expiry;
        // Odd numbers get an expiry one day before t0, so 25 of the 50 tokens have already expired
        // when they are created. Creation accepts a past expiry.
        if (i % 2) expiry = t0.plus_secs(-86'400);
        // All of them are called "t": names need not be unique within a vault.
        ASSERT_TRUE(new_token(v.book, v.vault, v.env, "t", expiry, v.clock)) << i;
    }
    auto before = v.book;
    auto r = new_token(v.book, v.vault, v.env, "t", std::nullopt, v.clock);
    EXPECT_EQ(err(r), "at most 50 active tokens per vault");
    EXPECT_EQ(error_in(r).kind(), Error::Kind::Other);
    EXPECT_EQ(v.book, before);

    // Revoking brings the active count down to 49, so one more fits. The revoked entry stays in
    // the manifest, which is why 51 entries remain although the limit is 50.
    v.project().manifest.tokens.begin()->second.revoked = true;
    EXPECT_TRUE(new_token(v.book, v.vault, v.env, "t", std::nullopt, v.clock));
    EXPECT_EQ(v.project().manifest.tokens.size(), 51u);
}

TEST(NewToken, OnlyAnAdminOfASharedVaultMayCreateOne) {
    const std::pair<TeamRole, const char*> cases[] = {
        {TeamRole::read, "permission denied: Dev is a shared vault and your role (read) cannot do that; ask an admin"},
        {TeamRole::write, "permission denied: Dev is a shared vault and your role (write) cannot do that; ask an admin"},
        {TeamRole::admin, "ok"},
    };
    for (const auto& [role, text] : cases) {
        // A fresh vault for each role, so that no case sees tokens or settings left by another.
        Vault v;
        // Having a team is what makes the vault shared. Without one, as in the other tests, no
        // role is set and creation is allowed.
        v.project().team = TeamId::random();
        v.project().team_role = role;
        EXPECT_EQ(err(new_token(v.book, v.vault, v.env, "ci", std::nullopt, v.clock)), text);
    }
}

TEST(FindToken, ByNameIdOrIdStart) {
    Vault v;
    // Two tokens share a name and the third has its own, which gives both an ambiguous and a
    // unique lookup by name.
    auto a = new_token(v.book, v.vault, v.env, "deploy", std::nullopt, v.clock).value().first.id;
    auto b = new_token(v.book, v.vault, v.env, "deploy", std::nullopt, v.clock).value().first.id;
    auto c = new_token(v.book, v.vault, v.env, "backup", std::nullopt, v.clock).value().first.id;
    // A revoked token of the same name in another vault never matches.
    auto other = ProjectId::random();
    v.book.insert_vault(other, EnvId::random(), "Ops", false, v.clock);
    auto& ops = v.book.projects.at(other);
    // The token has to be created first and revoked on the next line, since new_token hands out
    // active tokens only.
    auto d = new_token(v.book, other, ops.store().value(), "deploy", std::nullopt, v.clock).value().first.id;
    ops.manifest.tokens.at(d).revoked = true;

    // The shortest start of a's id that is not also the start of b's or c's.
    auto unique_start = [&](const TokenId& id) {
        auto text = id.to_string();
        for (std::size_t n = 1;; ++n) {
            auto start = text.substr(0, n);
            int hits = 0;
            for (const auto& t : {a, b, c}) hits += t.to_string().starts_with(start);
            if (hits == 1) return start;
        }
    };
    std::string upper = unique_start(a);
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    // Ambiguity is an error and not a choice of the first match, so a caller acting on the result
    // cannot hit the wrong token.
    EXPECT_EQ(err(find_token(v.book, "deploy")), "several tokens match deploy; use the id");
    EXPECT_EQ(find_token(v.book, "backup").value(), std::pair(v.vault, c));
    EXPECT_EQ(find_token(v.book, a.to_string()).value(), std::pair(v.vault, a));
    EXPECT_EQ(find_token(v.book, unique_start(b)).value(), std::pair(v.vault, b));
    EXPECT_EQ(find_token(v.book, upper).value(), std::pair(v.vault, a));
    // Even a full id does not find a revoked token; the answer is the same as for a name that was
    // never used.
    EXPECT_EQ(err(find_token(v.book, d.to_string())), "not found: active token " + d.to_string());
    EXPECT_EQ(err(find_token(v.book, "nightly")), "not found: active token nightly");
    EXPECT_EQ(err(find_token(v.book, "")), "several tokens match ; use the id");

    v.project().manifest.tokens.at(a).revoked = true;
    // With a revoked, "deploy" has a single active match left and resolves to b.
    EXPECT_EQ(find_token(v.book, "deploy").value(), std::pair(v.vault, b));
    // Deleting the vault hides its tokens although b's own entry is still unrevoked.
    v.project().manifest.deleted = true;
    EXPECT_EQ(err(find_token(v.book, "deploy")), "not found: active token deploy");
}

// ---- the holder's side ----

TEST(OpenRuntime, RefusesWhatDoesNotBelongToTheToken) {
    Vault v;
    auto [token, req] = new_token(v.book, v.vault, v.env, "ci", std::nullopt, v.clock).value();
    auto good = v.runtime(req);
    // The unchanged reply must open first; otherwise the refusals below could all come from a
    // broken setup.
    ASSERT_TRUE(open_runtime(token, good));

    // The key of another slot, wrapped for this token under its own key id:
    // it unwraps, but the data does not open with it.
    Key32 other = Key32::random();
    auto foreign = good;
    foreign.key_id = key_id(other);
    foreign.wrapped_key = wrap_for_token(token.wrap_key(), token.id, v.vault, v.env, other);
    // Another key wrapped under the label of the real key id: refused before
    // the data is even decoded (the blob here is not base64).
    auto claimed = good;
    // wrap_for_token takes no key id from its caller, so this mismatch has to be built by hand.
    // The label has to match in purpose, token id, vault id, slot id and key id, in this order, or
    // the unwrapping would fail before the key id is compared with the key.
    claimed.wrapped_key = b64::enc(crypto::wrap_key(
        token.wrap_key(), other,
        "tambrel/token-key/v1|" + token.id.to_string() + "|" + v.vault.to_string() + "|" + v.env.to_string() + "|" +
            good.key_id));
    // If the blob were decoded before the key is checked, this row would report a base64 error
    // instead of the crypto one it expects.
    claimed.blob = "!!";

    struct Case {
        std::string what;
        RuntimeResp resp;
        // Null stands for the general crypto error; otherwise the start of a format error.
        const char* text;
    };
    // Works on a copy of the good reply, so each row differs from it only by its own change.
    auto with = [&](auto change) {
        auto r = good;
        change(r);
        return r;
    };
    const Case cases[] = {
        {"other token", good, nullptr},
        {"vault id", with([](RuntimeResp& r) { r.project_id = ProjectId::random(); }), nullptr},
        {"slot id", with([](RuntimeResp& r) { r.env_id = EnvId::random(); }), nullptr},
        {"key id", with([](RuntimeResp& r) { r.key_id = "0000000000000000"; }), nullptr},
        {"version", with([](RuntimeResp& r) { r.version += 1; }), nullptr},
        {"key of another slot", foreign, nullptr},
        {"key id of the real key", claimed, nullptr},
        {"padded key", with([](RuntimeResp& r) { r.wrapped_key += "="; }), "invalid format: base64: "},
        {"bad blob", with([](RuntimeResp& r) { r.blob = "!!"; }), "invalid format: base64: "},
    };
    const std::string crypto_text = Error::crypto().text();
    for (const auto& c : cases) {
        // The first row keeps the good reply and swaps the token instead.
        auto opened = open_runtime(c.what == "other token" ? ServiceToken::generate() : token, c.resp);
        ASSERT_FALSE(opened) << c.what;
        if (c.text) {
            EXPECT_EQ(opened.error().kind(), Error::Kind::Format) << c.what;
            EXPECT_TRUE(opened.error().text().starts_with(c.text)) << c.what << ": " << opened.error().text();
        } else {
            // Wrong ids, versions and keys all end in the same text, so the error does not reveal
            // which binding failed.
            EXPECT_EQ(opened.error().text(), crypto_text) << c.what;
        }
    }
}

TEST(TokenCache, OpensOnlyForItsToken) {
    Vault v;
    auto token = ServiceToken::generate();
    // A fetch time, a version and the slot data as stored in the book, which is what a holder
    // keeps between fetches.
    TokenCache cache{t0, 7, v.book.env_data(v.vault, v.env)};
    auto sealed = TokenCache::seal(cache, token);

    auto opened = TokenCache::open(token, sealed).value();
    EXPECT_EQ(opened.fetched_at, t0);
    EXPECT_EQ(opened.version, 7);
    EXPECT_EQ(opened.data, cache.data);

    EXPECT_EQ(err(TokenCache::open(ServiceToken::generate(), sealed)), Error::crypto().text());
    auto changed = sealed;
    // A single flipped bit in the last byte is enough for authenticated decryption to fail.
    changed.back() ^= 1;
    EXPECT_EQ(err(TokenCache::open(token, changed)), Error::crypto().text());
    // Sealed for the token under another label (the wrapped-key one).
    auto label_of_other = crypto::seal(token.wrap_key(), crypto::BytesView(std::string_view("{}")),
                                       "tambrel/token-cache/v1|" + ServiceToken::generate().id.to_string());
    // The wrap key is the right one here, and the label differs only in the token id it names. The
    // refusal therefore comes from the label alone.
    EXPECT_EQ(err(TokenCache::open(token, label_of_other)), Error::crypto().text());
}

TEST(TokenCache, ReadsStrictly) {
    auto token = ServiceToken::generate();
    const std::string label = "tambrel/token-cache/v1|" + token.id.to_string();
    // Seals any text under the right key and label, so decryption succeeds and the cases below
    // reach the JSON reader.
    auto sealed_text = [&](std::string_view text) {
        return crypto::seal(token.wrap_key(), crypto::BytesView(text), label);
    };
    const std::string data = R"({"project_name":"Dev","env_name":"default","items":{}})";
    // An unknown field such as "extra" is skipped, while each of the three known fields is
    // required, as the next table shows.
    auto ok = TokenCache::open(token, sealed_text(R"({"fetched_at":"2024-05-01T08:00:00Z","version":2,"extra":1,"data":)" +
                                                  data + "}"));
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->version, 2);

    // Null means that any JSON error will do, since the wording for malformed text is not pinned.
    const std::pair<std::string, const char*> cases[] = {
        {R"({"version":2,"data":)" + data + "}", "missing field `fetched_at`"},
        {R"({"fetched_at":"2024-05-01T08:00:00Z","data":)" + data + "}", "missing field `version`"},
        {R"({"fetched_at":"2024-05-01T08:00:00Z","version":2})", "missing field `data`"},
        {"not json", nullptr},
    };
    for (const auto& [text, part] : cases) {
        auto r = TokenCache::open(token, sealed_text(text));
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind(), Error::Kind::Json) << text;
        if (part) {
            EXPECT_NE(r.error().text().find(part), std::string::npos) << r.error().text();
        }
    }
}

}  // namespace
}  // namespace tb::tokens_test
