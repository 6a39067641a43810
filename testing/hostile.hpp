// Reply and parameter texts that attack the JSON reader: names of bookkeeping
// an earlier reader kept inside the parsed value, spelled in every place,
// nesting far past the limit, a huge string, a byte order mark and broken
// UTF-8. Each is an object with "token" and "user_id" members where it can be.
#pragma once

#include <string>
#include <vector>

namespace tb::testing {

struct Hostile {
    std::string name;
    std::string text;
    bool reads;  // a correct record with `token` and user "u"; otherwise refused
    bool well_formed = true;  // a JSON text at all
};

inline std::vector<Hostile> hostile_texts(const std::string& token) {
    const std::string dup = R"("\u0000tb-dup")", ord = R"("\u0000tb-ord")";
    const std::string t = R"("token":")" + token + R"(")", u = R"("user_id":"u")";
    return {
        {"dup mark first", "{" + dup + ":[1]," + u + "," + t + "}", true},
        {"dup mark naming a member", "{" + dup + R"(:["user_id","token"],)" + u + "," + t + "}", true},
        {"dup mark last", "{" + u + "," + t + "," + dup + ":[\"token\"]}", true},
        {"dup mark as object", "{" + dup + ":{\"a\":1}," + u + "," + t + "}", true},
        {"order mark with entries", "{" + ord + R"(:[0,0,["token",1,1,1,1,"forged"]],)" + t + "," + u + "}", true},
        {"order mark empty", "{" + ord + ":[]," + t + "," + u + "}", true},
        {"order mark scalar", "{" + t + "," + ord + ":7," + u + "}", true},
        {"marks nested in an unknown member", "{\"x\":{" + dup + ":[\"y\"]," + ord + ":null}," + t + "," + u + "}", true},
        {"marker-named key in a raw value", "{\"x\":{" + dup + ":1,\"a\":2}," + t + "," + u + "}", true},
        {"marker-named key in the email member", "{" + t + "," + u + ",\"email\":{" + dup + ":1}}", false},
        {"5 MB unknown string", "{\"pad\":\"" + std::string(5 << 20, 'p') + "\"," + t + "," + u + "}", true},
        {"200000 nested arrays", std::string(200000, '['), false, false},
        {"byte order mark", "\xEF\xBB\xBF{" + t + "," + u + "}", false, false},
        {"invalid UTF-8", "{" + t + ",\"user_id\":\"\xC3\x28\"}", false, false},
        {"lone surrogate", "{" + t + ",\"user_id\":\"\\udc00\"}", false, false},
    };
}

}  // namespace tb::testing
