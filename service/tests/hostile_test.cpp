#include <gtest/gtest.h>

#include "calls.hpp"
#include "hostile.hpp"
#include "test_server.hpp"

namespace tb::service {
namespace {

using test::Answer;
using test::Computer;
using tb::testing::TestServer;

// The hostile texts as the server's answer to a sign-in: the command answers
// with an error reply or signs in, and the service goes on answering.
TEST(HostileInput, SignInReplies) {
    TestServer server;
    Computer c;
    std::string token = server.add_account("ana@example.com");
    for (const auto& h : tb::testing::hostile_texts(token)) {
        server.script("POST", "/v1/dev/login", {200, h.text});
        auto a = c.call("login_dev", {{"server", server.base()}, {"email", "ana@example.com"}});
        if (h.reads) {
            ASSERT_TRUE(a.ok()) << h.name << ": " << a.error();
            EXPECT_EQ(a.value()["user_id"], "u-ana@example.com") << h.name;
        } else {
            ASSERT_FALSE(a.ok()) << h.name;
            EXPECT_EQ(a.code(), "error") << h.name;
            EXPECT_TRUE(a.error().starts_with("json error: ")) << h.name << ": " << a.error();
        }
    }
    EXPECT_TRUE(c.call("status").ok());
}

// The same texts as the parameters of a command, in the envelope tb_call
// reads: plain parameters and record-shaped ones.
TEST(HostileInput, CommandParameters) {
    Computer c;
    for (const auto& h : tb::testing::hostile_texts("t")) {
        for (std::string method : {"login_dev", "file_len", "status"}) {
            std::string request = R"({"method":")" + method + R"(","params":)" + h.text + "}";
            auto text = c.service().call(request);
            auto reply = json::parse(text);
            ASSERT_TRUE(reply) << h.name << " " << method;
            ASSERT_TRUE(reply->is_object()) << h.name;
            bool answered = reply->contains("ok") || (reply->contains("error") && reply->contains("code"));
            EXPECT_TRUE(answered) << h.name << " " << method << ": " << text;
            if (!h.well_formed) {
                // Nothing of it reaches a command: the envelope's syntax error says where.
                EXPECT_NE(reply->value("error", "").find(" at line 1 column "), std::string::npos) << h.name << ": " << text;
                EXPECT_EQ(reply->value("code", ""), "error") << h.name;
            }
        }
        // A record-shaped parameter carrying a marker name is read as a plain member.
        auto a = c.call("file_len", json::Value{{std::string("\0tb-dup", 7), json::Value::array({"bucket"})},
                                                 {"bucket", "b"}, {"file", "f"}});
        EXPECT_FALSE(a.ok());
        EXPECT_EQ(a.error().find("bad parameters"), std::string::npos) << a.error();
    }
}

}  // namespace
}  // namespace tb::service
