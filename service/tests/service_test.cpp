#include "service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// A service with a fresh vault open, as unlock leaves it.
class UnlockedTest : public ::testing::Test {
protected:
    void SetUp() override {
        svc->unlocked.set(Unlocked{key, VaultConfig::create("laptop").first, {}});
    }
    VaultConfig on_disk() {
        auto bytes = host::imp::read(svc->vault_file()).value();
        return VaultConfig::open(key, bytes).value();
    }

    testing::TempDir dir;
    std::unique_ptr<Service> svc = Service::create(dir.path()).value();
    Key32 key = Key32::random();
};

TEST_F(UnlockedTest, LockedVaultRefusesEveryAccessAndWritesNothing) {
    svc->unlocked.set(std::nullopt);
    bool ran = false;
    auto c = svc->cfg();
    auto w = svc->with([&](Unlocked&) { ran = true; });
    auto u = svc->update_cfg([&](VaultConfig&) { ran = true; });
    for (const Failure* f : {&c.error(), &w.error(), &u.error()}) {
        EXPECT_EQ(f->chained(), "locked");
        EXPECT_EQ(f->code(), "locked");
    }
    EXPECT_FALSE(ran);
    EXPECT_FALSE(host::imp::exists(svc->vault_file()));
}

TEST_F(UnlockedTest, UpdateSavesTheChangeAndLeavesNoTemporary) {
    auto n = svc->update_cfg([](VaultConfig& c) {
        c.emergency_names = "Ada";
        return 7;
    });
    ASSERT_TRUE(n) << n.error().chained();
    EXPECT_EQ(*n, 7);
    EXPECT_EQ(on_disk().emergency_names, "Ada");
    EXPECT_EQ(on_disk(), svc->cfg().value());
    EXPECT_FALSE(host::imp::exists(dir.path() / "vault.tmp"));
    EXPECT_EQ(std::filesystem::status(svc->vault_file()).permissions(), std::filesystem::perms(0600));
}

TEST_F(UnlockedTest, FailedSaveKeepsTheFileAndTheEditInMemory) {
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "before"; }));
    // A folder where the temporary file goes makes the save fail.
    std::filesystem::create_directory(dir.path() / "vault.tmp");
    auto r = svc->update_cfg([](VaultConfig& c) { c.emergency_names = "after"; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chained(), "Is a directory (os error 21)");
    EXPECT_EQ(r.error().code(), "error");
    EXPECT_EQ(on_disk().emergency_names, "before");
    EXPECT_EQ(svc->cfg()->emergency_names, "after");
}

TEST_F(UnlockedTest, EditsFromEightThreadsNeverInterleave) {
    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) { c.emergency_names = "0"; }));
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    // Whatever moment it is read at, the file is a whole configuration.
    std::thread reader([&] {
        while (!done) {
            auto bytes = host::imp::read(svc->vault_file());
            if (!bytes || !VaultConfig::open(key, *bytes)) ++bad_reads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 8; ++i) {
                auto r = svc->update_cfg([](VaultConfig& c) {
                    c.emergency_names = std::to_string(std::stoi(*c.emergency_names) + 1);
                });
                EXPECT_TRUE(r);
            }
        });
    for (auto& w : writers) w.join();
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    EXPECT_EQ(svc->cfg()->emergency_names, "64");
    EXPECT_EQ(on_disk(), svc->cfg().value());
    EXPECT_FALSE(host::imp::exists(dir.path() / "vault.tmp"));
}

TEST_F(UnlockedTest, DeviceNameComesFromTheCertificateWhileOpen) {
    auto named = json::parse(R"({"device_name":"desk"})").value();
    EXPECT_EQ(svc->device_name(named), "laptop");
    svc->unlocked.set(std::nullopt);
    struct Case {
        const char* params;
        const char* name;
    };
    const Case cases[] = {
        {R"({"device_name":"desk"})", "desk"}, {R"({"device_name":""})", "phone"},
        {R"({"device_name":3})", "phone"},     {"{}", "phone"},
        {"null", "phone"},                      {R"(["desk"])", "phone"},
    };
    for (const auto& c : cases) EXPECT_EQ(svc->device_name(json::parse(c.params).value()), c.name) << c.params;
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

TEST_F(UnlockedTest, ClientsComeFromTheVaultAccountOrTheKeptSession) {
    svc->set_default_server("http://127.0.0.1:9/");
    svc->default_token.set(SecretString("kept-token"));

    // An open vault without an account does not fall back for api().
    EXPECT_EQ(svc->api().error().chained(), "sign in first");
    auto kept = svc->account_api().value();
    EXPECT_EQ(kept.base, "http://127.0.0.1:9");
    EXPECT_EQ(kept.token->view(), "kept-token");
    EXPECT_EQ(kept.http, svc->http());

    ASSERT_TRUE(svc->update_cfg([](VaultConfig& c) {
        c.account = vault::Account{"https://tambrel.example", "u1", "ada@example.com", SecretString("vault-token")};
    }));
    for (auto made : {svc->api(), svc->account_api()}) {
        ASSERT_TRUE(made);
        EXPECT_EQ(made->base, "https://tambrel.example");
        EXPECT_EQ(made->token->view(), "vault-token");
        EXPECT_EQ(made->http, svc->http());
    }

    svc->unlocked.set(std::nullopt);
    EXPECT_EQ(svc->api().error().chained(), "locked");
    EXPECT_EQ(svc->account_api()->token->view(), "kept-token");
    svc->default_token.set(std::nullopt);
    EXPECT_FALSE(svc->default_api()->token);
    svc->set_default_server(std::nullopt);
    EXPECT_EQ(svc->default_api().error().chained(), "sign in first");
    EXPECT_EQ(svc->account_api().error().chained(), "sign in first");
}

}  // namespace
}  // namespace tb::service
