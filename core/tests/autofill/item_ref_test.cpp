#include <gtest/gtest.h>

#include "autofill/item_ref.hpp"
#include "text.hpp"

namespace tb::autofill {
namespace {

TEST(ItemRef, TextIsBothIdsThenTheName) {
    ids::Raw p{}, e{};
    p.fill(1);
    e.fill(0xfe);
    ItemRef ref{"Mail / old", ProjectId::from_bytes(p), EnvId::from_bytes(e)};
    std::string text = ref.encode();
    EXPECT_EQ(text, ref.project.to_string() + "/" + ref.env.to_string() + "/Mail / old");
    EXPECT_EQ(ItemRef::decode(text).value(), ref);
    // Ids read in either case; the name keeps every "/" after the second.
    auto upper = ItemRef::decode(text::upper(ref.project.to_string()) + "/" + ref.env.to_string() + "/a/b/");
    EXPECT_EQ(upper.value().project, ref.project);
    EXPECT_EQ(upper.value().name, "a/b/");
    EXPECT_EQ(ItemRef::decode(ref.project.to_string() + "/" + ref.env.to_string() + "/").value().name, "");
}

TEST(ItemRef, DecodingNamesThePartAtFault) {
    const std::string p = ProjectId::random().to_string(), e = EnvId::random().to_string();
    const std::pair<std::string, const char*> cases[] = {
        {"", "bad item id"},
        {p, "bad item id"},
        {p + "/" + e, "bad item id"},
        {"x/" + e + "/name", "bad project id"},
        {p.substr(1) + "/" + e + "/name", "bad project id"},
        {"/" + e + "/name", "bad project id"},
        {p + "/" + e + "a/name", "bad env id"},
        {p + "//name", "bad env id"},
        {e + "/" + p + "/name", nullptr},  // any two ids are a location
    };
    for (const auto& [text, want] : cases) {
        auto r = ItemRef::decode(text);
        if (!want) {
            EXPECT_TRUE(r) << text;
            continue;
        }
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().kind(), Error::Kind::Format) << text;
        EXPECT_EQ(r.error().text(), std::string("invalid format: ") + want) << text;
    }
}

}  // namespace
}  // namespace tb::autofill
