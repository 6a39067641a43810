/*
 * Checks the error reply given in the app's place, whose id is taken from the request. Each test
 * compares the complete reply text, so key order, spacing and escapes in the id all count.
 * Requests without a usable id must get null rather than no reply.
 */
#include "bridge.hpp"

#include <gtest/gtest.h>

namespace tb::bridge {
namespace {

std::string reply_to(std::string_view request) {
    return not_running_reply({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()});
}

std::string with_id(std::string_view id) {
    return std::string(R"({"error":{"code":"app_not_running","message":"Open the tambrel app to use your logins."},"id":)") +
           std::string(id) + "}";
}

TEST(NotRunningReply, CopiesTheIdOfAnObjectRequest) {
    struct Case {
        std::string request, id;
    };
    // The id is parsed and written anew, not cut out of the text: keys come out sorted and spaces
    // go, so [ 1 , 2 ] gives [1,2]. The 20-digit number is the largest unsigned 64-bit value and
    // would lose digits as a double.
    const Case cases[] = {
        {R"({"id":7,"type":"hello"})", "7"},
        {R"({"type":"fill","id":"x"})", R"("x")"},
        {R"({"id":{"b":1,"a":2}})", R"({"a":2,"b":1})"},
        {R"({"id":{"b":[1,{"z":null,"y":true}],"a":"é"}})", R"({"a":"é","b":[1,{"y":true,"z":null}]})"},
        {R"( { "id" : [ 1 , 2 ] } )", "[1,2]"},
        {R"({"id":null})", "null"},
        {R"({"id":false})", "false"},
        {R"({"id":-0.5})", "-0.5"},
        {R"({"id":18446744073709551615})", "18446744073709551615"},
        {R"({"id":"\u0000\n\""})", R"("\u0000\n\"")"},
        {R"({"Id":1,"ID":2})", "null"},
        {R"({"x":{"id":3}})", "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_to(c.request), with_id(c.id)) << c.request;
}

TEST(NotRunningReply, AnswersNullForWhatIsNoObjectWithAnId) {
    // An id that was readable does not count if the text around it is malformed, as with the
    // trailing x. The explicit length 9 keeps the zero byte inside the last string.
    const std::string cases[] = {
        "",
        "[1,2]",
        R"([{"id":1}])",
        "7",
        R"("id")",
        R"({"type":"hello"})",
        R"({"id":1)",
        R"({"id":1}x)",
        R"({"id":1}{"id":2})",
        "{\"id\":\"\xC3\x28\"}",
        R"({"id":"\udc00"})",
        R"({'id':1})",
        std::string("{\"id\":1\0}", 9),
    };
    for (const auto& c : cases) EXPECT_EQ(reply_to(c), with_id("null")) << c;
}

// Nesting that would exhaust the stack when written back is refused; an id
// nested as deep as any real one is still copied.
TEST(NotRunningReply, SurvivesHostileNesting) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(reply_to(R"({"id":)" + nested(100) + "}"), with_id(nested(100)));
    // Depth 100 is copied and 200 is not, so the limit lies between them.
    EXPECT_EQ(reply_to(R"({"id":)" + nested(200) + "}"), with_id("null"));
    EXPECT_EQ(reply_to(R"({"id":)" + nested(500'000) + "}"), with_id("null"));
    EXPECT_EQ(reply_to(std::string(1'048'576, '[')), with_id("null"));
    EXPECT_EQ(reply_to(std::string(1'048'576, '{')), with_id("null"));
    // Valid JSON whose outermost id is itself 299,999 objects deep.
    std::string objects;
    for (int i = 0; i < 300'000; ++i) objects += R"({"id":)";
    EXPECT_EQ(reply_to(objects + "1" + std::string(300'000, '}')), with_id("null"));
}

// Length alone is no reason to refuse an id; only depth is.
TEST(NotRunningReply, CopiesAHugeId) {
    std::string id = "\"" + std::string(1'000'000, 'q') + "\"";
    EXPECT_EQ(reply_to(R"({"id":)" + id + "}"), with_id(id));
}

}  // namespace
}  // namespace tb::bridge
