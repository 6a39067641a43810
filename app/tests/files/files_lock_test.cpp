/*
 * Pins down which JSON texts count as a usable lock record, how strictly the base64 inside them is
 * read, and when the viewing flag signals. The first two tests need no lock object; the last
 * builds one on a null pointer and changes it only through setViewing.
 */
#include "files_lock.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "base64url.hpp"

namespace files_lock_test {

using tb::app::FilesLock;
using tb::app::fromBase64;

TEST(FilesLock, ARecordNeedsBothKeysInStandardBase64) {
    struct Case {
        const char* text;
        bool decodes;
    };
    // Key order and extra keys don't matter, and an empty salt still counts, because empty text
    // decodes to zero bytes. Non-text values, an array or cut-off JSON are refused.
    const Case cases[] = {
        {R"({"salt":"c2FsdA==","hash":"aGFzaA=="})", true},
        {R"({"hash":"aGFzaA==","salt":"c2FsdA==","rounds":3})", true},
        {R"({"salt":"","hash":"QUJD"})", true},
        {R"({"salt":"c2FsdA=="})", false},
        {R"({"hash":"aGFzaA=="})", false},
        {R"({"salt":"c2FsdA","hash":"aGFzaA=="})", false},     // no padding
        {R"({"salt":"-_8=","hash":"aGFzaA=="})", false},       // URL-safe alphabet
        {R"({"salt":"c2Fs dA==","hash":"aGFzaA=="})", false},  // a blank
        {R"({"salt":"c2FsdA==","hash":12})", false},
        {R"({"salt":"c2FsdA==","hash":null})", false},
        {R"(["c2FsdA==","aGFzaA=="])", false},
        {R"({"salt":"c2FsdA==","hash":"aGFzaA==")", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FilesLock::recordDecodes(QByteArrayView(c.text)), c.decodes) << c.text;
}

TEST(FilesLock, StandardBase64KeepsItsPaddingAndAlphabet) {
    EXPECT_EQ(fromBase64(u"QUJD"), QByteArray("ABC"));
    EXPECT_EQ(fromBase64(u"QUI="), QByteArray("AB"));
    // The length is given because these are raw bytes: 62, 63 and 60 in six bits each give fb ff,
    // and the last two bits are dropped.
    EXPECT_EQ(fromBase64(u"+/8="), QByteArray("\xfb\xff", 2));
    EXPECT_EQ(fromBase64(u""), QByteArray());
    EXPECT_EQ(fromBase64(u"QUI"), std::nullopt);
    EXPECT_EQ(fromBase64(u"-_8="), std::nullopt);
    EXPECT_EQ(fromBase64(u"QQ==QQ=="), std::nullopt);
}

TEST(FilesLock, ViewingNotifiesOnlyOnChange) {
    FilesLock lock(nullptr);
    QSignalSpy spy(&lock, &FilesLock::viewingChanged);
    // A new lock starts with viewing false, so this assignment changes nothing.
    lock.setViewing(false);
    EXPECT_EQ(spy.count(), 0);
    lock.setViewing(true);
    lock.setViewing(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(lock.viewing());
    lock.setViewing(false);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(lock.unlocked);
    EXPECT_EQ(lock.wrongTries, 0);
    EXPECT_EQ(lock.timer, nullptr);
}

}  // namespace files_lock_test
