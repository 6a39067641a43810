// The recovery-code records: the tidying of typed text, the core's verdict
// and its sentences, the account's key wraps, codes in read text, the
// grid's rows and spoken value, and the passkey PRF delegate's completions.
#include "recovery.hpp"
#include "task_wait.hpp"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include "base64url.hpp"
#include "passkey_prf.hpp"

namespace recovery_test {

using namespace tb::app;
using Problem = RecoveryCodeCheck::Problem;

namespace {

// The cases spell their characters as escapes, so they don't depend on how an editor shows a blank
// or a dash. Reading stops at the terminating zero, so a case can't contain U+0000.
QString u16(const char16_t* s) { return QString::fromUtf16(s); }

// Turns a reply written in a test into the object the record constructors take. It returns a
// value, so it can't use ASSERT: malformed text is reported as a failure and the test goes on with
// an empty object, which the records read as a reply without any fields.
QJsonObject parse(const char* json) {
    QJsonParseError error{};
    auto doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// A body of 11 groups, each six times one letter.
QString body() {
    // Eleven letters give 66 characters and ten dashes, 76 in all, without the TBR1 prefix. Since
    // each group has its own letter, a test can tell from a group's text where it stood in the
    // code.
    QStringList groups;
    // Letters the format keeps as they are (no I, L or O).
    for (char c : QByteArray("ABCDEFGHJKM")) groups << QString(6, QLatin1Char(c));
    return groups.join('-');
}

}  // namespace

TEST(RecoveryCodeInput, FormatsTypedTextIntoTheGroupedBody) {
    struct Case {
        QString typed, want;
    };
    const Case cases[] = {
        {"", ""},
        {"tbr1", ""},
        {"TBR1-", ""},
        {"tbr1-abcdef ghijkm npqrst", "ABCDEF-GH1JKM-NPQRST"},
        {"oil OIL", "011011"},
        {"ABCDEF-", "ABCDEF"},
        {"ABCDEF-G", "ABCDEF-G"},
        {"ABC-DEF", "ABCDEF"},
        // The accepted dashes, the underscore, the dot and blanks.
        {u16(u"AAAAAA\u2010BBBBBB\u2011CCCCCC\u2012DDDDDD\u2013EEEEEE\u2014FFFFFF\u2015GGGGGG_HHHHHH.JJJJJJ KKKKKK"),
         "AAAAAA-BBBBBB-CCCCCC-DDDDDD-EEEEEE-FFFFFF-GGGGGG-HHHHHH-JJJJJJ-KKKKKK"},
        // Unicode White_Space, inside and at the ends, line breaks too.
        {u16(u"\u3000\nAB\u00a0C\tD\u2028E\r\n"), "ABCDE"},
        // Other punctuation stays for the core to report.
        {"AB!CD", "AB!CD"},
        {"AB+C/D", "AB+C/D"},
        // A prefix with I or L for its 1, in any case, goes once.
        {"tbriABC", "ABC"},
        {"TBRLABC", "ABC"},
        {"tbr1tbr1", "TBR1"},
        // Not a prefix: too short, or not at the start.
        {"TBR", "TBR"},
        {"XTBR1", "XTBR1"},
        // Full upper-casing: one letter may become two.
        {u16(u"\u00dfA"), "SSA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecoveryCodeInput::format(c.typed), c.want) << c.typed.toStdString();
}

// The limit counts characters without dashes: 66 for a whole body and one more, so that a code
// that is too long can still be recognised as such.
TEST(RecoveryCodeInput, KeepsAtMostSixtySevenCharacters) {
    const QString seventy = QString(70, QLatin1Char('A'));
    const QString formatted = RecoveryCodeInput::format(seventy);
    // Seventy letters are cut to 67, which make eleven full groups and a single letter. With the
    // eleven dashes between them the text is 78 long, and the subtraction brings it back to 67.
    EXPECT_EQ(formatted.size() - formatted.count('-'), 67);
    EXPECT_EQ(formatted, RecoveryCodeInput::format(QString(67, QLatin1Char('A'))));
    EXPECT_TRUE(formatted.endsWith("-A"));
    // A whole body and one more character: the extra one stays, for the
    // core to call the code too long; a further one is dropped.
    EXPECT_EQ(RecoveryCodeInput::format("TBR1-" + body() + "-Z"), body() + "-Z");
    // The body's 66 characters and the Z fill the limit, so the Y falls away.
    EXPECT_EQ(RecoveryCodeInput::format(body() + "-ZY"), body() + "-Z");
    // Formatting again changes nothing.
    EXPECT_EQ(RecoveryCodeInput::format(formatted), formatted);
}

// The record is built from the core's reply, and the sentence is then made from the record's own
// fields. The replies that carry a message of the core's prove that its wording is not passed on.
TEST(RecoveryCodeCheck, ReadsTheCoreVerdict) {
    struct Case {
        const char* reply;
        bool complete;
        Problem problem;
        int number;
        const char* text;
        const char* message;  // nullptr: none
    };
    // A missing or mistyped field doesn't spoil the rest of a reply: group 2.5 or "2" gives number
    // 0 and a numeric text gives an empty one, while the problem itself is kept. The text %2%1
    // looks like the placeholders of QString::arg and has to come out in the sentence unchanged.
    const Case cases[] = {
        {R"({"ok": true, "complete": true, "formatted": "TBR1-A"})", true, Problem::None, 0, "", nullptr},
        {R"({"ok": false, "complete": false})", false, Problem::None, 0, "", nullptr},
        // "complete" and "message" are not read; "ok" must be a flag.
        {R"({"complete": true})", false, Problem::None, 0, "", nullptr},
        {R"({"ok": "true"})", false, Problem::None, 0, "", nullptr},
        {R"({"ok": false, "problem": "group", "group": 3, "text": "ABCDEF", "message": "core's"})", false,
         Problem::Group, 3, "ABCDEF", "Group 3 (ABCDEF) doesn't match. Check it against your Emergency Kit."},
        {R"({"ok": false, "problem": "group", "group": 3})", false, Problem::Group, 3, "",
         "Group 3 () doesn't match. Check it against your Emergency Kit."},
        {R"({"problem": "group", "group": 2.5, "text": 7})", false, Problem::Group, 0, "",
         "Group 0 () doesn't match. Check it against your Emergency Kit."},
        {R"({"problem": "group", "group": "2", "text": "%2%1"})", false, Problem::Group, 0, "%2%1",
         "Group 0 (%2%1) doesn't match. Check it against your Emergency Kit."},
        {R"({"problem": "char", "char": "!", "group": 2})", false, Problem::Character, 2, "!",
         "\u201c!\u201d in group 2 is never in a recovery code."},
        {R"({"problem": "char"})", false, Problem::Character, 0, "",
         "\u201c\u201d in group 0 is never in a recovery code."},
        {R"({"problem": "length", "got": 67, "want": 66})", false, Problem::TooLong, 0, "",
         "That's longer than a recovery code."},
        {R"({"problem": "checksum"})", false, Problem::Checksum, 0, "",
         "Every group looks right, but the code doesn't add up. Check for a swapped or mistyped group."},
        // An unknown word, a word of another case, a non-text.
        {R"({"ok": false, "problem": "typo", "group": 1, "message": "core's"})", false, Problem::None, 0, "", nullptr},
        {R"({"problem": "Group", "group": 1})", false, Problem::None, 0, "", nullptr},
        {R"({"problem": 7})", false, Problem::None, 0, "", nullptr},
        {"{}", false, Problem::None, 0, "", nullptr},
    };
    for (const auto& c : cases) {
        const RecoveryCodeCheck check(parse(c.reply));
        EXPECT_EQ(check.complete, c.complete) << c.reply;
        EXPECT_EQ(check.problem, c.problem) << c.reply;
        // The number and text are compared just for the two problems whose sentences use them. In
        // the other rows the 0 and the empty text are fillers that nothing checks.
        if (c.problem == Problem::Group || c.problem == Problem::Character) {
            EXPECT_EQ(check.number, c.number) << c.reply;
            EXPECT_EQ(check.text, c.text) << c.reply;
        }
        // The two branches keep no message apart from an empty one: a QString made from nullptr
        // would equal an empty string, not nullopt.
        if (c.message)
            EXPECT_EQ(check.message(), QString(c.message)) << c.reply;
        else
            EXPECT_EQ(check.message(), std::nullopt) << c.reply;
    }
    // The start: nothing known.
    EXPECT_EQ(RecoveryCodeCheck(), RecoveryCodeCheck(QJsonObject{}));
}

// Each field falls back by itself, so a bad list of passkeys leaves the vault flag as it was read.
TEST(AccountKeys, ReadsTheWrapsOrFallsBack) {
    struct Case {
        const char* reply;
        bool hasVault, recoveryCode;
        QStringList passkeys;
    };
    // Flags have to be JSON booleans: "yes" and 1 both read as false. The list is taken whole or
    // not at all, so ["c1", 2] gives no ids rather than just c1.
    const Case cases[] = {
        {R"({"has_vault": true, "recovery_code": true, "passkeys": ["c1", "c2"]})", true, true, {"c1", "c2"}},
        {R"({"has_vault": false, "recovery_code": false, "passkeys": []})", false, false, {}},
        {"{}", false, false, {}},
        {R"({"has_vault": "yes", "recovery_code": 1, "passkeys": "c1"})", false, false, {}},
        // One id that is no text spoils the list.
        {R"({"has_vault": true, "passkeys": ["c1", 2]})", true, false, {}},
    };
    for (const auto& c : cases) {
        const AccountKeys keys(parse(c.reply));
        EXPECT_EQ(keys.hasVault, c.hasVault) << c.reply;
        EXPECT_EQ(keys.recoveryCode, c.recoveryCode) << c.reply;
        EXPECT_EQ(keys.passkeys, c.passkeys) << c.reply;
    }
}

// White space around the text is trimmed before the prefix is looked for, and the rest is returned
// in the case it was read in. Tidying the code into groups is left to RecoveryCodeInput.
TEST(ScannedCode, FindsARecoveryOrSetUpCode) {
    using Kind = ScannedCode::Kind;
    struct Case {
        QString text;
        std::optional<ScannedCode> want;
    };
    // The recovery prefix matches in any case but needs its dash, as TBR1 followed by a blank
    // shows. Text in front of the prefix, such as a label, means that no code is found.
    const Case cases[] = {
        {" \t tbr1-abcdef-ghijkl\n", ScannedCode{Kind::Recovery, "tbr1-abcdef-ghijkl"}},
        {"TBR1-ABCDEF", ScannedCode{Kind::Recovery, "TBR1-ABCDEF"}},
        {u16(u"\u00a0TbR1-x\u2029"), ScannedCode{Kind::Recovery, "TbR1-x"}},
        {"tbjoin1:abc\n", ScannedCode{Kind::DeviceSetup, "tbjoin1:abc"}},
        // The set-up prefix only as written.
        {"TBJOIN1:abc", std::nullopt},
        {"Tbjoin1:abc", std::nullopt},
        // No dash, or not at the start.
        {"TBR1", std::nullopt},
        {"TBR1 ABCDEF", std::nullopt},
        {"code: TBR1-ABCDEF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ScannedCode::of(c.text), c.want) << c.text.toStdString();
}

// A code that is absent, null or a number reads as empty text. It must then have no groups at all,
// where a plain split of an empty string would give a list holding one empty group.
TEST(RecoveryKit, ReadsTheCodeFromAReply) {
    EXPECT_EQ(RecoveryKit(parse(R"({"recovery_code": "TBR1-AAAAAA"})")).groups(), QStringList({"TBR1", "AAAAAA"}));
    for (const char* reply : {"{}", R"({"recovery_code": null})", R"({"recovery_code": 7})"}) {
        const RecoveryKit kit(parse(reply));
        EXPECT_EQ(kit.code, "") << reply;
        EXPECT_TRUE(kit.groups().isEmpty()) << reply;
    }
}

// The prefix counts as a group of its own, so a full code has twelve groups and fills four rows of
// three.
TEST(RecoveryCodeLayout, RowsOfThreeAndASpacedValue) {
    const auto kit = [](const QString& code) { return RecoveryKit(QJsonObject{{"recovery_code", code}}); };
    const QString code = "TBR1-" + body();
    const auto rows = RecoveryCodeLayout::rows(kit(code));
    // The size is asserted rather than expected because the lines below index into the rows, which
    // would go out of bounds on a shorter list.
    ASSERT_EQ(rows.size(), 4);
    for (const auto& row : rows) EXPECT_EQ(row.size(), 3);
    EXPECT_EQ(rows[0], QStringList({"TBR1", "AAAAAA", "BBBBBB"}));
    EXPECT_EQ(rows[3], QStringList({"JJJJJJ", "KKKKKK", "MMMMMM"}));

    // A thirteenth group opens a fifth row that stays short; it isn't padded to three.
    const auto thirteen = RecoveryCodeLayout::rows(kit(code + "-NNNNNN"));
    ASSERT_EQ(thirteen.size(), 5);
    EXPECT_EQ(thirteen[4], QStringList({"NNNNNN"}));

    // Doubled and trailing dashes leave empty parts when the code is split. They are skipped, so
    // the three real groups still share one row.
    const auto doubled = RecoveryCodeLayout::rows(kit("TBR1--AAAAAA---BBBBBB-"));
    ASSERT_EQ(doubled.size(), 1);
    EXPECT_EQ(doubled[0], QStringList({"TBR1", "AAAAAA", "BBBBBB"}));

    EXPECT_TRUE(RecoveryCodeLayout::rows(kit("")).isEmpty());
    EXPECT_EQ(RecoveryCodeLayout::accessibleValue(""), "");
    EXPECT_EQ(RecoveryCodeLayout::accessibleValue("TBR1-AB"), "T B R 1 - A B");
    // The value puts a blank between neighbouring characters, dashes included, and none at the
    // ends. The code is 81 characters long, so its value has 81 + 80 = 161, with the blanks at the
    // odd positions.
    const QString value = RecoveryCodeLayout::accessibleValue(code);
    EXPECT_EQ(value.size(), 2 * code.size() - 1);
    for (qsizetype i = 1; i < value.size(); i += 2) EXPECT_EQ(value[i], ' ') << i;
}

namespace {

// A platform whose assertion the test completes by hand.
class ScriptedPRF final : public PasskeyPRF {
public:
    int performed = 0;
    std::function<void(ScriptedPRF&)> onPerform;

protected:
    // Without a hook this just counts the start and returns, which leaves the request pending
    // until the test calls completed or failed.
    void perform() override {
        ++performed;
        if (onPerform) onPerform(*this);
    }
};

}  // namespace

// A report from the platform has to end the pending request exactly once and clear the delegate's
// state, so that a report arriving afterwards has no effect.
TEST(PasskeyPRF, EachRequestIsResumedOnceAndForgotten) {
    // The id's three bytes encode to -_8B, which holds both characters in which base64url differs
    // from plain base64. The lengths are given outright, so the bytes aren't measured as text.
    const QByteArray id("\xfb\xff\x01", 3), prf(32, '\xfe');
    struct Case {
        const char* name;
        std::function<void(ScriptedPRF&)> complete;
        std::optional<PasskeyPRF::Output> output;
        AppError::Kind kind;
        const char* message;
    };
    const Case cases[] = {
        {"a PRF output", [&](ScriptedPRF& p) { p.completed(PasskeyPRF::Assertion{id, prf}); },
         PasskeyPRF::Output{"-_8B", tb::app::toBase64Url(prf)}, AppError::Kind::Core, ""},
        {"no PRF output", [&](ScriptedPRF& p) { p.completed(PasskeyPRF::Assertion{id, std::nullopt}); }, std::nullopt,
         AppError::Kind::Core, "This passkey can't open the vault."},
        {"another credential", [](ScriptedPRF& p) { p.completed(std::nullopt); }, std::nullopt, AppError::Kind::Core,
         "This passkey can't open the vault."},
        {"the user's cancel", [](ScriptedPRF& p) { p.failed(PasskeyPRF::cancelled_code, "The user canceled."); },
         std::nullopt, AppError::Kind::Cancelled, "Cancelled."},
        {"another failure", [](ScriptedPRF& p) { p.failed(1004, "The operation failed."); }, std::nullopt,
         AppError::Kind::Core, "The operation failed."},
    };
    for (const auto& c : cases) {
        ScriptedPRF platform;
        // The request runs up to its wait as soon as it is called, so waiting() is already true
        // here without the event loop having turned.
        auto task = platform.request();
        ASSERT_TRUE(platform.waiting()) << c.name;
        EXPECT_TRUE(platform.running()) << c.name;
        // One request at a time.
        const auto second = tb::testing::waitFor(platform.request());
        ASSERT_FALSE(second.has_value()) << c.name;
        EXPECT_EQ(platform.performed, 1) << c.name;
        c.complete(platform);
        EXPECT_FALSE(platform.waiting()) << c.name;
        EXPECT_FALSE(platform.running()) << c.name;
        // A late second report finds nobody waiting.
        platform.completed(PasskeyPRF::Assertion{"late", QByteArray("late")});
        platform.failed(1, "late");
        // The task is awaited only after the late reports, so the result compared here would show
        // it if one of them had replaced the first outcome.
        const auto got = tb::testing::waitFor(std::move(task));
        if (c.output) {
            ASSERT_TRUE(got.has_value()) << c.name;
            EXPECT_EQ(*got, *c.output) << c.name;
            // The 32 bytes make ten full triples, 40 characters, and the two bytes left over make
            // three more: 43 without padding.
            EXPECT_EQ(got->prf.size(), 43) << c.name;
        } else {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error().kind, c.kind) << c.name;
            EXPECT_EQ(got.error().message, c.message) << c.name;
        }
    }
}

TEST(PasskeyPRF, LinuxAnswersThatThePasskeyCannotOpenTheVault) {
    LinuxPasskeyPRF platform;
    // The second round shows that the first answer left no request behind that would block the
    // next one. No report is delivered by hand here: the delegate answers by itself.
    for (int i = 0; i < 2; ++i) {
        const auto got = tb::testing::waitFor(platform.request());
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message, "This passkey can't open the vault.");
        EXPECT_EQ(got.error().code, "error");
        EXPECT_FALSE(platform.waiting());
        EXPECT_FALSE(platform.running());
    }
}

}  // namespace recovery_test
