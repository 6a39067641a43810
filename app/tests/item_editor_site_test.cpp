// The editor's website suggestion: only for a login whose url is blank,
// following the name and the url.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "editor_fixtures.hpp"

using tb::app::ItemKind;
using tb::testing::EditorBench;
using tb::testing::new_item;
using K = ItemKind::Case;

// Each row gets an editor of its own, so nothing typed for one case carries into the next. One
// letter in the url is enough to end the suggestion, and the name "My GitHub" yields none although
// it contains a known one.
TEST(ItemEditorSite, SuggestsOnlyForALoginWithABlankUrl) {
    const struct {
        K kind;
        QString name, url, site;
    } cases[] = {
        {K::password, "GitHub", "", "github.com"},
        {K::password, "GitHub", " \t ", "github.com"},  // blanks only still suggest
        {K::password, "GitHub", "g", ""},
        {K::password, "My GitHub", "", ""},
        {K::card, "GitHub", "", ""},
        {K::note, "GitHub", "", ""},
        {K::apiKey, "GitHub", "", ""},
    };
    for (const auto& c : cases) {
        EditorBench bench(new_item(c.kind));
        bench.editor->setName(c.name);
        bench.editor->setUrl(c.url);
        EXPECT_EQ(bench.editor->suggestedSiteText(), c.site) << c.name.toStdString() << "|" << c.url.toStdString();
        // Read by its name, the way a QML binding does. A property missing under that name would
        // give an invalid QVariant, whose text is empty, and the two github.com rows would fail.
        EXPECT_EQ(bench.editor->property("suggestedSite").toString(), c.site);
    }
}

TEST(ItemEditorSite, UsingTheSuggestionEndsIt) {
    EditorBench bench(new_item(K::password));
    QSignalSpy changes(bench.editor.get(), &tb::app::ItemEditorModel::suggestedSiteChanged);
    bench.editor->setName("Docker Hub");
    EXPECT_EQ(bench.editor->suggestedSiteText(), "hub.docker.com");
    bench.editor->setUrl(bench.editor->suggestedSiteText());
    EXPECT_EQ(bench.editor->url(), "hub.docker.com");
    EXPECT_FALSE(bench.editor->suggestedSite());
    // The spy is in place before the name is set, so it sees the suggestion appear and then end.
    // The lower bound leaves room for further signals in between.
    EXPECT_GE(changes.size(), 2);
}
