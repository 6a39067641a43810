/*
 * Feeds text to a Redactor in pieces and checks that needles are replaced wherever the pieces are
 * cut. push holds back an ending that could still become a needle, and a later push or finish
 * settles it, so the order of calls on one Redactor matters. redact_str masks a whole text apart
 * from that held state.
 */
#include <gtest/gtest.h>

#include "redact.hpp"

using namespace tb;
using redact::Redactor;
using redact::Rule;

namespace {

Rule rule(std::string_view needle, std::string_view replacement) {
    return Rule{crypto::SecretBytes(needle.begin(), needle.end()), crypto::Bytes(replacement.begin(), replacement.end())};
}

std::string str(const crypto::Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(Redact, NeedleSplitAcrossPushes) {
    Redactor r({rule("s3cr3t-value", "***")});
    // The ending s3cr may be the start of the needle, so it is held until the next push decides.
    EXPECT_EQ(str(r.push("token=s3cr")), "token=");
    EXPECT_EQ(str(r.push("3t-value; next")), "***; next");
    EXPECT_EQ(str(r.finish()), "");

    // Split at every position of a longer stream.
    const std::string input = "a s3cr3t-value b s3cr3t-values3cr3t-value c s3cr";
    // Cuts 0 and input.size() also push an empty piece. The two needles side by side must give two
    // replacements, and the final s3cr comes out through finish.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        Redactor s({rule("s3cr3t-value", "***")});
        std::string out = str(s.push(std::string_view(input).substr(0, cut)));
        out += str(s.push(std::string_view(input).substr(cut)));
        out += str(s.finish());
        EXPECT_EQ(out, "a *** b ****** c s3cr") << cut;
    }
}

TEST(Redact, UnfinishedBeginningIsEmittedAtTheEnd) {
    Redactor r({rule("secret", "[x]")});
    EXPECT_EQ(str(r.push("abc sec")), "abc ");
    EXPECT_EQ(str(r.finish()), "sec");
    EXPECT_EQ(str(r.finish()), "");
    EXPECT_EQ(str(r.push("secret")), "[x]");  // usable again after finish
}

TEST(Redact, RuleOrderDecidesAtOnePosition) {
    Redactor longer_first({rule("abcd", "X"), rule("ab", "Y")});
    EXPECT_EQ(longer_first.redact_str("abcd"), "X");
    EXPECT_EQ(longer_first.redact_str("ab"), "Y");
    EXPECT_EQ(str(longer_first.push("1ab")), "1");  // "abcd" could still follow
    // The x rules out abcd, so the held ab is now replaced by the second rule.
    EXPECT_EQ(str(longer_first.push("xy")), "Yxy");
    EXPECT_EQ(str(longer_first.push("ab")), "");
    EXPECT_EQ(str(longer_first.push("cd!")), "X!");

    Redactor shorter_first({rule("ab", "Y"), rule("abcd", "X")});
    // The first rule matches as soon as ab is there, so abcd never gets its turn and cd passes
    // through.
    EXPECT_EQ(shorter_first.redact_str("abcd"), "Ycd");
}

TEST(Redact, NoRulesAndEmptyNeedles) {
    Redactor none;
    EXPECT_EQ(str(none.push("plain text")), "plain text");
    EXPECT_EQ(str(none.finish()), "");
    Redactor empty({rule("", "EMPTY")});
    // An empty needle would match at every position; such a rule has no effect.
    EXPECT_EQ(empty.redact_str("abc"), "abc");
}

TEST(Redact, WholeTextsLeaveTheRedactorAlone) {
    Redactor r({rule("hunter2", "<pw>"), rule("\xe2\x82", "?")});
    EXPECT_EQ(r.redact_str("no needle here"), "no needle here");
    EXPECT_EQ(str(r.push("pass hun")), "pass ");
    // A shared redactor with held bytes still masks whole texts on a fresh copy.
    EXPECT_EQ(r.redact_str("hunter2 and hunter2"), "<pw> and <pw>");
    // The held hun is still there after the redact_str call and completes the needle.
    EXPECT_EQ(str(r.push("ter2")), "<pw>");
    // A needle that splits a character leaves ill-formed UTF-8, shown as U+FFFD.
    EXPECT_EQ(r.redact_str("\xe2\x82\xac"), "?\xef\xbf\xbd");
}
