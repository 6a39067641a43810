/*
 * Pins down the known-sites table, the key that names are reduced to, the site suggested for a
 * name, and the single build of the lookup. The table test rebuilds the key-to-site mapping from
 * the raw patterns and compares its size with the lookup's. The other tests call the static
 * functions directly with fixed inputs.
 */
#include "known_sites.hpp"

#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>
#include <optional>

namespace tb::app::known_sites_test {
namespace {

TEST(KnownSites, TableCounts) {
    int aliases = 0;
    QSet<QString> keys;
    QHash<QString, QString> siteOf;
    for (const auto& entry : KnownSites::table()) {
        // A pattern holds aliases separated by bars; empty pieces are skipped so that they don't
        // add to the alias count.
        for (const QString& alias : QString::fromUtf8(entry.pattern).split(u'|', Qt::SkipEmptyParts)) {
            ++aliases;
            const QString key = KnownSites::key(alias);
            keys.insert(key);
            const QString site = QString::fromUtf8(entry.site);
            // Aliases may share a key only if they lead to the same site, otherwise the answer
            // would depend on table order.
            if (siteOf.contains(key)) EXPECT_EQ(siteOf[key], site) << alias.toStdString();
            siteOf[key] = site;
        }
    }
    // Exact totals, so any table edit that changes them must update them here. 211 aliases give
    // 203 keys, so 8 repeat an earlier key.
    EXPECT_EQ(KnownSites::table().size(), 134u);
    EXPECT_EQ(aliases, 211);
    EXPECT_EQ(keys.size(), 203);
    EXPECT_EQ(KnownSites::byKey().size(), 203);
}

TEST(KnownSites, Keys) {
    const struct {
        QString text, key;
    } cases[] = {
        {"Docker Hub", "dockerhub"},
        {"disney+", "disney"},
        {"Microsoft 365", "microsoft365"},
        {"b站", "b站"},
        {"fly.io", "flyio"},
        {"e\u0301", "e\u0301"},         // the combining mark stays with its letter
        {"\u0301x", "x"},               // a mark with no letter before it is dropped
        {"STRASSE", "strasse"},
        {"İ", "i\u0307"},               // full lower-casing
        {"-+. ()", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KnownSites::key(c.text), c.key) << c.text.toStdString();
}

TEST(KnownSites, Suggestions) {
    // A trailing "(work)" or "– test" is ignored, but a leading "My" prevents a match. An unlisted
    // domain comes back lower-cased, though a trailing space, an IP address or a .local name gives
    // nothing.
    const struct {
        QString name;
        std::optional<QString> site;
    } cases[] = {
        {"", std::nullopt},
        {"...!?", std::nullopt},
        {"GitHub", "github.com"},
        {"github", "github.com"},
        {"Git Hub", "github.com"},
        {"GITHUB", "github.com"},
        {"GitHub (work)", "github.com"},
        {"Google (personal)", "google.com"},
        {"Stripe – test", "stripe.com"},
        {"X", "x.com"},
        {"163", "163.com"},
        {"b站", "bilibili.com"},
        {"Docker Hub", "hub.docker.com"},
        {"dockerhub", "hub.docker.com"},
        {"My GitHub", std::nullopt},
        {"Example.ORG", "example.org"},
        {"example.org ", std::nullopt},
        {"192.168.1.1", std::nullopt},
        {"nas.local", std::nullopt},
        {"localhost", std::nullopt},
        {"淘寶", "taobao.com"},
        {"Unknownthing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KnownSites::suggestion(c.name), c.site) << c.name.toStdString();
}

TEST(KnownSites, LookupIsBuiltOnce) {
    for (int i = 0; i < 5; ++i) {
        KnownSites::suggestion("GitHub");
        KnownSites::byKey();
    }
    // Holds whether this test runs alone or after others that already used the lookup.
    EXPECT_EQ(KnownSites::builds(), 1);
}

}  // namespace
}  // namespace tb::app::known_sites_test
