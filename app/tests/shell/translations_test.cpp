// The English translation the program loads at start: every counted text of
// the front end has its two forms, they read right for one and for many,
// and the core's texts a user may meet read as sentences.
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "paths.hpp"
#include "startup.hpp"
#include "tr.hpp"

namespace translations_test {
namespace {

// Joins the path to the root of the source tree. The tests read sources while they run, so they
// need that tree and not only the built program.
QString source_path(const char* relative) {
    return QString::fromStdString(tb::testing::source_dir()) + QLatin1Char('/') + QLatin1String(relative);
}

// The sources of the translation's counted messages.
QSet<QString> counted_in_translation() {
    QFile file(source_path("app/shell/tambrel_en.ts"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    QSet<QString> out;
    QXmlStreamReader xml(&file);
    // Holds the flag of the message entered last. A source element sits inside its message, so the
    // flag is already right when the source is reached. A message without the numerus attribute
    // gives an empty value, which turns it off.
    bool counted = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("message"))
            counted = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        else if (xml.name() == QLatin1String("source") && counted)
            out.insert(xml.readElementText());
    }
    // The loop also stops at an XML error, so only this tells a file read to its end from one that
    // broke off.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

}  // namespace

TEST(Translations, EveryCountedTextOfTheFrontEndHasItsForms) {
    const QSet<QString> translated = counted_in_translation();
    ASSERT_FALSE(translated.isEmpty());
    // Any string literal with %n in it is a counted text.
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*%n(?:[^"\\\n]|\\.)*)")re"));
    // The pattern takes a backslash and the character after it as a pair, so an escaped quote
    // doesn't end a literal. The captured text is looked up as the source spells it, without
    // unescaping.
    QStringList missing;
    int seen = 0;
    QDirIterator files(source_path("app"), {"*.cpp", "*.hpp", "*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Tests spell out counted texts of their own, as the rows further down do, and those must
        // not be held against the translation.
        if (path.contains(QLatin1String("/app/tests/"))) continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = literal.globalMatch(text); it.hasNext();) {
            const QString found = it.next().captured(1);
            ++seen;
            // The last two parts of the path are enough to find the file: app/shell/a.cpp is shown
            // as shell/a.cpp.
            if (!translated.contains(found)) missing << found + QStringLiteral(" (") + path.section('/', -2) + ")";
        }
    }
    // A text used in two places counts twice here but once in the set, so this is a lower bound
    // and not an equality. It also fails when the pattern stops finding literals.
    EXPECT_GE(seen, translated.size());
    EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString();
}

TEST(Translations, OneAndManyReadAsEnglish) {
    ASSERT_TRUE(tb::app::install_translations());
    // Again: nothing changes.
    ASSERT_TRUE(tb::app::install_translations());
    struct Row {
        const char* context;
        const char* source;
        int n;
        const char* shown;
    };
    // English has one form for 1 and another for the rest, so 0 and 21 take the plural. The
    // context and source are the lookup key and must match the translation to the letter.
    const Row rows[] = {
        {"tb::app::BrowserViewModel", "%n items", 1, "1 item"},
        {"tb::app::BrowserViewModel", "%n items", 0, "0 items"},
        {"tb::app::BrowserViewModel", "%n items", 2, "2 items"},
        {"tb::app::ItemDetailModel", "%n earlier versions", 1, "1 earlier version"},
        {"tb::app::ItemDetailModel", "%n earlier versions", 21, "21 earlier versions"},
        {"tb::app::FilesModel", "Encrypted %n item(s). The originals are still where they were.", 1,
         "Encrypted 1 item. The original is still where it was."},
        {"tb::app::FilesModel", "Encrypted %n item(s). The originals are still where they were.", 3,
         "Encrypted 3 items. The originals are still where they were."},
        {"tb::app::FilesModel", "Moved %n items to the trash", 1, "Moved 1 item to the trash"},
        {"tb::app::FileTrashViewModel", "Restored %n items", 1, "Restored 1 item"},
        {"tb::app::BucketMenuModel", "All %n files are intact.", 0, "All 0 files are intact."},
        {"tb::app::BucketMenuModel", "%n files failed to verify.", 1, "1 file failed to verify."},
        {"Finding", "Expires in %n days", 1, "Expires in 1 day"},
        {"GeneralSettings", "%n terminal approvals", 1, "1 terminal approval"},
        {"GeneralSettings", "%n terminal approvals", 1000, "1000 terminal approvals"},
        {"tb::app::CloudAgentCard", "%n requests are waiting", 2, "2 requests are waiting"},
    };
    // Without a translation Qt still puts the number in for %n and would give "1 items", so the
    // rows with 1 are the ones that prove the forms were loaded.
    for (const auto& r : rows)
        EXPECT_EQ(QCoreApplication::translate(r.context, r.source, nullptr, r.n), QString(r.shown)) << r.source << " " << r.n;
    // The core's texts: a known one as a sentence, any other as it came.
    EXPECT_EQ(tb::app::core_text("sign in first"), "Sign in under Account first.");
    // The whole text is the key: a known text with more after it is not rewritten in part.
    EXPECT_EQ(tb::app::core_text("sign in first: no account"), "sign in first: no account");
    EXPECT_EQ(tb::app::core_text("locked"), "locked");
}

}  // namespace translations_test
