#include <gtest/gtest.h>

#include "proto.hpp"
#include "record_codec.hpp"
#include "push.hpp"

using namespace tb;
using namespace tb::proto;

namespace {

// The reading error's text, or "" when the record reads.
template <class T>
std::string read_error(std::string_view body) {
    auto r = json::from_text<T>(body);
    return r ? "" : r.error().text();
}

}  // namespace

TEST(Proto, ReadingRulesOfTheAccountRecords) {
    struct Case {
        std::string (*read)(std::string_view);
        const char* body;
        const char* error;  // "" when it reads
    };
    const Case cases[] = {
        {read_error<MeResp>, R"({"user_id":"u"})", ""},
        {read_error<MeResp>, R"({"user_id":"u","travel_mode":null})", "json error: invalid type: null, expected a boolean"},
        {read_error<MeResp>, R"({"user_id":"u","current_workspace_id":null})", "json error: invalid type: null, expected a string"},
        {read_error<MeResp>, "null", "json error: invalid type: null, expected struct MeResp"},
        {read_error<MeResp>, R"({"user_id":"u","user_id":"u"})", "json error: duplicate field `user_id`"},
        {read_error<MeResp>, R"({"User_id":"u"})", "json error: missing field `user_id`"},
        {read_error<LookupResp>, R"({"user_id":"u"})", "json error: missing field `identity`"},
        {read_error<LookupResp>, R"({"user_id":"u","identity":{"x25519":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})", "json error: missing field `ed25519`"},
        {read_error<MeResp>, R"({"user_id":"u","identity":{"x25519":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","ed25519":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}})", ""},
        {read_error<MeResp>, R"({"user_id":"u","identity":{"x25519":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","ed25519":7}})",
         "json error: invalid type: integer `7`, expected a string"},
        {read_error<AuthResp>, R"({"token":"a","token":"a","user_id":"u"})", "json error: duplicate field `token`"},
        {read_error<AuthResp>, "null", "json error: invalid type: null, expected struct AuthResp"},
        {read_error<DeviceStartResp>, R"({"device_code":"d","user_code":"u","verify_url":"v","interval_secs":0})", ""},
        {read_error<DeviceStartResp>, R"({"device_code":"d","user_code":"u","verify_url":"v","interval_secs":-1})",
         "json error: invalid value: integer `-1`, expected u64"},
        {read_error<DeviceStartResp>, R"({"device_code":"d","user_code":"u","verify_url":"v","interval_secs":5.0})",
         "json error: invalid type: floating point `5.0`, expected u64"},
        {read_error<std::vector<WorkspaceInfo>>, R"([{"id":"a","name":"n","role":"r","members":1},{"id":"b","role":"r","members":1}])",
         "json error: missing field `name`"},
        {read_error<std::vector<WorkspaceInfo>>, R"([{"id":"a","name":"n","role":"r","members":4294967296}])",
         "json error: invalid value: integer `4294967296`, expected u32"},
        {read_error<std::vector<WorkspaceInfo>>, "[]", ""},
        {read_error<VersionResp>, R"({"version":9223372036854775808})",
         "json error: invalid value: integer `9223372036854775808`, expected i64"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.body), c.error) << c.body;
}

TEST(Proto, MeRespDefaultsAndItsSortedValue) {
    auto me = json::from_text<MeResp>(R"({"user_id":"u","email":null,"x":{"deep":[1]}})").value();
    EXPECT_FALSE(me.email);
    EXPECT_FALSE(me.identity);
    EXPECT_FALSE(me.travel_mode);
    EXPECT_EQ(me.current_workspace_id, "");
    EXPECT_EQ(json::dump(json::to_value(me)),
              R"({"current_workspace_id":"","email":null,"identity":null,"travel_mode":false,"user_id":"u"})");
    // A published identity comes back as its own object, keys sorted.
    me.identity = keys::IdentityPublic{};
    me.identity->x25519[0] = 0xfb;
    EXPECT_EQ(json::dump(json::to_value(me)),
              R"({"current_workspace_id":"","email":null,"identity":{"ed25519":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","x25519":"-wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},)"
              R"("travel_mode":false,"user_id":"u"})");
}

TEST(Proto, WorkspaceListReadsAndWritesBackSorted) {
    auto list = json::from_text<std::vector<WorkspaceInfo>>(
                    R"([{"id":"w","default":true,"name":"Home","role":"owner","members":3,"owner_email":null,"more":1}])")
                    .value();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].is_default);
    EXPECT_FALSE(list[0].current);
    EXPECT_EQ(list[0].pending_invites, 0u);
    EXPECT_EQ(json::dump(json::to_value(list)),
              R"([{"current":false,"default":true,"id":"w","members":3,"name":"Home","owner_email":null,)"
              R"("pending_invites":0,"role":"owner"}])");
}

TEST(Proto, WorkspacePlanAndStateAreTextsWhenGiven) {
    auto list = json::from_text<std::vector<WorkspaceInfo>>(
                    R"([{"id":"a","name":"","role":"owner","members":1,"plan":"team","state":"past_due"},)"
                    R"({"id":"b","name":"","role":"read","members":2,"plan":null}])")
                    .value();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].plan, "team");
    EXPECT_EQ(list[0].state, "past_due");
    EXPECT_FALSE(list[1].plan);
    EXPECT_FALSE(list[1].state);
    EXPECT_FALSE(json::from_text<WorkspaceInfo>(R"({"id":"a","name":"","role":"r","members":1,"plan":7})"));
}

TEST(Proto, RequestRecordsWriteEveryMemberInOrder) {
    auto b = BucketId::random();
    auto t = TokenId::random();
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {json::to_text(PatchMeReq{}), R"({"current_workspace_id":null})"},
        {json::to_text(push::PushTokenReq{"apns", "top", "tk", std::nullopt}),
         R"({"platform":"apns","topic":"top","token":"tk","device_name":null})"},
        {json::to_text(PutVaultReq{-3, "b"}), R"({"expected_version":-3,"blob":"b"})"},
        {json::to_text(SendMailReq{"u", "link_request", std::nullopt, "p"}),
         R"({"to_user_id":"u","kind":"link_request","bucket_id":null,"payload":"p"})"},
        {json::to_text(SendMailReq{"u", "grant", b, "p"}),
         R"({"to_user_id":"u","kind":"grant","bucket_id":")" + b.to_string() + R"(","payload":"p"})"},
        {json::to_text(HandoffCompleteReq{crypto::SecretString("t\n"), "s", crypto::SecretString("v"), "é\x01"}),
         R"({"token":"t\n","state":"s","verifier":"v","device_name":"é\u0001"})"},
        {json::to_text(CreateWorkspaceReq{{"{\"v\":1}", "s"}, {{"u", "e"}}}),
         R"({"roster":{"body":"{\"v\":1}","sig":"s"},"envelopes":[{"user_id":"u","sealed":"e"}]})"},
        {json::to_text(PutSecretEnvReq{1, "k", "b", {}}), R"({"expected_version":1,"key_id":"k","blob":"b","token_keys":[]})"},
        {json::to_text(CreateTokenReq{t, ProjectId{}, EnvId{}, "h", "k", "w", std::nullopt}).substr(0, 13),
         R"({"token_id":")"},
        {json::to_text(PresignReq{{store::S3Op::Put{"k", 3}}}), R"({"ops":[{"op":"put","key":"k","size":3}]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
    auto token = json::to_text(CreateTokenReq{t, ProjectId{}, EnvId{}, "h", "k", "w", std::nullopt});
    EXPECT_TRUE(token.ends_with(R"(,"wrapped_key":"w","expires_at":null})")) << token;
    auto adopt = json::to_text(AdoptReq{ProjectId{}, EnvId{}, EnvId{}, {}});
    EXPECT_TRUE(adopt.ends_with(R"("tokens":[]})")) << adopt;
    // Request records also read back with the same members.
    auto back = json::from_text<PutSecretEnvReq>(json::to_text(PutSecretEnvReq{2, "k", "b", {{t, "k2", "w"}}})).value();
    ASSERT_EQ(back.token_keys.size(), 1u);
    EXPECT_EQ(back.token_keys[0].token_id, t);
}

TEST(Proto, VaultKeyWrapBucketAndMailboxRecords) {
    auto v = json::from_text<VaultResp>(R"({"version":3,"blob":null})").value();
    EXPECT_EQ(v.version, 3);
    EXPECT_FALSE(v.blob);
    EXPECT_EQ(json::from_text<VaultResp>(R"({"version":-1})").value().version, -1);
    EXPECT_EQ(read_error<VaultResp>(R"({"version":9223372036854775808})"),
              "json error: invalid value: integer `9223372036854775808`, expected i64");

    auto w = json::from_text<std::vector<KeyWrapInfo>>(R"([{"kind":"recovery","created_at":"2024-05-01T10:00:00+02:00"}])")
                 .value();
    EXPECT_EQ(w[0].credential_id, "");
    EXPECT_FALSE(w[0].wrapped);
    EXPECT_EQ(w[0].created_at.rfc3339(), "2024-05-01T08:00:00Z");
    for (const char* bad : {"2024-05-01", "2024-05-01T10:00:00"})
        EXPECT_NE(read_error<KeyWrapInfo>(std::string(R"({"kind":"k","created_at":")") + bad + "\"}"), "") << bad;

    EXPECT_EQ(read_error<BucketInfo>(R"({"bucket_id":"x","owner_user_id":"u","role":"r","bytes_used":1,"created_at":"2024-05-01T10:00:00Z"})")
                  .starts_with("json error: "),
              true);
    auto b = BucketId::random().to_string();
    EXPECT_EQ(read_error<BucketInfo>(R"({"bucket_id":")" + b + R"(","owner_user_id":"u","role":"r","created_at":"2024-05-01T10:00:00Z"})"),
              "json error: missing field `bytes_used`");
    EXPECT_EQ(read_error<BucketInfo>(R"({"bucket_id":")" + b + R"(","owner_user_id":"u","role":"r","bytes_used":-5,"created_at":"2024-05-01T10:00:00Z"})"),
              "json error: invalid value: integer `-5`, expected u64");
    EXPECT_EQ(read_error<PresignResp>("{}"), "json error: missing field `requests`");
    EXPECT_TRUE(json::from_text<PresignResp>(R"({"requests":[]})").value().requests.empty());

    const std::string mail = R"({"id":"m","from_user_id":"u","kind":"grant","payload":"p","created_at":"2024-05-01T10:00:00Z")";
    EXPECT_FALSE(json::from_text<MailboxItem>(mail + "}").value().bucket_id);
    EXPECT_FALSE(json::from_text<MailboxItem>(mail + R"(,"bucket_id":null})").value().bucket_id);
    EXPECT_NE(read_error<MailboxItem>(mail + R"(,"bucket_id":"x"})"), "");
    EXPECT_EQ(json::from_text<MailboxItem>(mail + R"(,"bucket_id":")" + b + "\"}").value().bucket_id->to_string(), b);
}

TEST(Proto, GrantListIsWrittenBackWithUtcTimes) {
    auto grants = json::from_text<std::vector<GrantInfo>>(
                      R"([{"grantee_user_id":"u","created_at":"2024-05-01T10:00:00.250+02:00"},)"
                      R"({"grantee_user_id":"v","grantee_email":"v@x","created_at":"2024-05-01T10:00:00Z"}])")
                      .value();
    EXPECT_EQ(json::dump(json::to_value(grants)),
              R"([{"created_at":"2024-05-01T08:00:00.250Z","grantee_email":null,"grantee_user_id":"u"},)"
              R"({"created_at":"2024-05-01T10:00:00Z","grantee_email":"v@x","grantee_user_id":"v"}])");
}

TEST(Proto, SecretsProjectsTokensAndWebhooks) {
    auto p = ProjectId::random().to_string();
    auto e = EnvId::random().to_string();
    auto t = TokenId::random().to_string();
    const std::string project = R"({"project_id":")" + p + R"(","version":1,"manifest":"m","updated_at":"2024-05-01T10:00:00Z")";
    EXPECT_FALSE(json::from_text<SecretProjectInfo>(project + "}").value().travel_safe);
    EXPECT_EQ(read_error<SecretProjectInfo>(project + R"(,"travel_safe":null})"),
              "json error: invalid type: null, expected a boolean");
    EXPECT_EQ(read_error<SecretProjectInfo>(R"({"project_id":")" + p +
                                            R"(","version":18446744073709551615,"manifest":"m","updated_at":"2024-05-01T10:00:00Z"})"),
              "json error: invalid value: integer `18446744073709551615`, expected i64");

    const std::string token = R"({"token_id":")" + t + R"(","project_id":")" + p + R"(","env_id":")" + e + R"(","key_id":"k")";
    auto info = json::from_text<TokenInfo>(token + R"(,"created_at":"2024-05-01T10:00:00Z","expires_at":null})").value();
    EXPECT_FALSE(info.expires_at);
    EXPECT_FALSE(info.last_used_at);
    EXPECT_EQ(read_error<TokenInfo>(token + "}"), "json error: missing field `created_at`");

    auto log = json::from_text<SecretLogEntry>(R"({"at":"2024-05-01T10:00:00Z","action":"read","project_id":"not-an-id"})");
    EXPECT_EQ(log.value().project_id, "not-an-id");

    const std::string hook = R"("id":"wh","project_id":")" + p + R"(","url":"u","label":"l","created_at":"2024-05-01T10:00:00Z")";
    auto made = json::from_text<CreateWebhookResp>("{\"secret\":\"s\"," + hook + R"(,"extra":{"a":1},"last_status":204})").value();
    EXPECT_EQ(made.secret.view(), "s");
    EXPECT_EQ(made.webhook.id, "wh");
    EXPECT_EQ(made.webhook.last_status, 204);
    EXPECT_EQ(read_error<CreateWebhookResp>("{" + hook + "}"), "json error: missing field `secret`");
    EXPECT_EQ(read_error<CreateWebhookResp>("{\"secret\":\"s\",\"secret\":\"s\"," + hook + "}"),
              "json error: duplicate field `secret`");
    EXPECT_EQ(read_error<CreateWebhookResp>(R"({"secret":"s"})"), "json error: missing field `id`");
    EXPECT_EQ(read_error<CreateWebhookResp>("[]"), "json error: invalid type: sequence, expected struct CreateWebhookResp");
    EXPECT_EQ(read_error<CreateWebhookResp>("{\"secret\":\"s\"," + hook + R"(,"last_status":65536})"),
              "json error: invalid value: integer `65536`, expected u16");

    auto test = json::from_text<WebhookTestResp>(R"({"ok":false,"status":null})").value();
    EXPECT_FALSE(test.ok);
    EXPECT_FALSE(test.status);
}
