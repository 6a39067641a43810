#include "service.hpp"

#include <gtest/gtest.h>


#include "host.hpp"
#include "testing.hpp"

namespace tb::service {
namespace {

class ServiceTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::unique_ptr<Service> svc = Service::create(dir.path() / "data").value();
};

TEST_F(ServiceTest, EnvelopeRefusesRequestsWithoutAStringMethod) {
    for (const char* request : {R"({"params":{}})", R"({"method":7})", "[]", R"("status")", "null",
                                R"({"method":null})"})
        EXPECT_EQ(svc->call(request), R"({"code":"error","error":"missing method"})") << request;
}

TEST_F(ServiceTest, EnvelopeReportsSyntaxErrorsWithTheReadersText) {
    for (const char* request : {"", "{", R"({"method":"status"} x)", R"({"method":"status"}{})"}) {
        auto reply = json::parse(svc->call(request)).value();
        EXPECT_EQ(reply["code"], "error") << request;
        EXPECT_NE(reply["error"].get<std::string>(), "missing method") << request;
        EXPECT_FALSE(reply["error"].get<std::string>().empty()) << request;
    }
    // Blanks after the request are not "text after the value".
    EXPECT_EQ(svc->call(" {\"method\":\"nope\"} \n"), R"({"code":"error","error":"unknown method nope"})");
}

TEST_F(ServiceTest, EnvelopeIgnoresOtherMembersAndSendsTheNameAsReceived) {
    EXPECT_EQ(svc->call(R"({"method":"","params":[1],"id":3})"), R"({"code":"error","error":"unknown method "})");
    EXPECT_EQ(svc->call(R"({"method":"Status"})"), R"({"code":"error","error":"unknown method Status"})");
    EXPECT_EQ(svc->call(R"({"method":"caf\u00e9"})"), R"({"code":"error","error":"unknown method café"})");
}

TEST_F(ServiceTest, CreatesThePrivateDataFolderAndItsParents) {
    EXPECT_TRUE(std::filesystem::is_directory(svc->dir()));
    EXPECT_EQ(svc->vault_file(), dir.path() / "data" / "vault.bin");
    EXPECT_EQ(svc->buckets_dir(), dir.path() / "data" / "buckets");
    EXPECT_EQ(svc->journal_dir(), dir.path() / "data" / "uploads");
    ASSERT_TRUE(host::imp::write_atomic(svc->vault_file(), std::string_view("x")));
    auto below_file = Service::create(svc->vault_file() / "sub");
    ASSERT_FALSE(below_file);
    EXPECT_EQ(below_file.error().chained(), "Not a directory (os error 20)");
}

TEST_F(ServiceTest, DefaultServerLosesTrailingSlashesOnly) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> kept;
    };
    const Case cases[] = {
        {"https://tambrel.example///", "https://tambrel.example"},
        {"https://tambrel.example/ ", "https://tambrel.example/ "},
        {"///", ""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        svc->set_default_server("https://before.example");
        svc->set_default_server(c.given);
        EXPECT_EQ(svc->default_server.get(), c.kept) << c.given.value_or("none");
    }
}

struct FileRef {
    std::string bucket;
    std::string file;
    static constexpr std::string_view json_name = "FileRef";
    static constexpr auto json_fields() {
        using namespace tb::json;
        return std::tuple{req("bucket", &FileRef::bucket), req("file", &FileRef::file)};
    }
};

TEST(Params, ReadsObjectsByNameAndArraysByPosition) {
    auto by_name = p<FileRef>(json::parse(R"({"file":"f","bucket":"b","extra":1})").value());
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->bucket, "b");
    EXPECT_EQ(by_name->file, "f");

    auto by_position = p<FileRef>(json::parse(R"(["b","f"])").value());
    ASSERT_TRUE(by_position);
    EXPECT_EQ(by_position->bucket, "b");
    EXPECT_EQ(by_position->file, "f");

    for (const char* bad : {"null", "3", R"({"bucket":"b"})", R"({"bucket":"b","file":2})", R"(["b"])",
                            R"(["b","f","x"])", R"([1,"f"])"}) {
        auto r = p<FileRef>(json::parse(bad).value());
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().chained().starts_with("bad parameters: ")) << r.error().chained();
        EXPECT_EQ(r.error().code(), "error");
    }
    EXPECT_EQ(p<FileRef>(json::parse(R"({"bucket":"b"})").value()).error().chained(),
              "bad parameters: missing field `file`");
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

TEST(ServiceClients, KeptSessionGivesClientsOnTheSharedHttpClient) {
    testing::TempDir dir;
    auto svc = Service::create(dir.path()).value();
    EXPECT_EQ(svc->default_api().error().chained(), "sign in first");
    svc->set_default_server("http://127.0.0.1:9/");
    EXPECT_FALSE(svc->default_api()->token);
    svc->default_token.set(SecretString("kept-token"));
    auto kept = svc->default_api().value();
    EXPECT_EQ(kept.base, "http://127.0.0.1:9");
    EXPECT_EQ(kept.token->view(), "kept-token");
    EXPECT_EQ(kept.http, svc->http());
}

}  // namespace
}  // namespace tb::service
