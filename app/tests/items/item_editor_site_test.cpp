// The editor's website suggestion: only for a login whose url is blank,
// following the name and the url.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "editor_fixtures.hpp"

namespace item_editor_site_test {

using tb::app::ItemKind;
using tb::testing::EditorBench;
using tb::testing::new_item;
using K = ItemKind::Case;

// The name and the url are set on a new editor per row. The row with url "g" shows that one
// non-blank character ends the suggestion, and "My GitHub" that a known name inside a longer one
// is not enough.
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
        // Read again by property name, the way QML gets at it. A misspelled or missing property
        // would give an empty string, so it is the github.com rows that prove the property exists.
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
    // One signal for the suggestion appearing with the name and one for it going away with the
    // url. The check is a lower bound, so extra signals do not fail it.
    EXPECT_GE(changes.size(), 2);
}

TEST(ItemEditorFields, AddSetAndRemoveRows) {
    EditorBench bench(new_item(K::password));
    QSignalSpy rows(bench.editor.get(), &tb::app::ItemEditorModel::fieldIDsChanged);
    bench.editor->addField();
    bench.editor->addField();
    bench.editor->addField();
    ASSERT_EQ(bench.editor->fieldIDs().size(), 3);
    EXPECT_EQ(rows.size(), 3);
    // A copy taken before any removal, so ids[0] and ids[1] still name the same rows after the
    // list shrinks.
    const QStringList ids = bench.editor->fieldIDs();
    EXPECT_EQ(bench.editor->field(ids[0]).kind, "text");
    bench.editor->setField(ids[1], "name", "PIN");
    bench.editor->setField(ids[1], "value", "1234");
    bench.editor->setField(ids[1], "kind", "hidden");
    EXPECT_EQ(rows.size(), 3);  // edits keep the rows
    EXPECT_EQ(bench.editor->field(ids[1]).name, "PIN");
    EXPECT_EQ(bench.editor->field(ids[1]).value, "1234");
    EXPECT_EQ(bench.editor->field(ids[1]).kind, "hidden");
    bench.editor->removeField(ids[0]);
    EXPECT_EQ(bench.editor->fieldIDs(), (QStringList{ids[1], ids[2]}));
    // Removing an unknown id leaves the rows alone, and looking one up gives a field with a null
    // id instead of failing.
    bench.editor->removeField("not-an-id");
    EXPECT_EQ(bench.editor->fieldIDs().size(), 2);
    EXPECT_TRUE(bench.editor->field("not-an-id").id.isNull());
    EXPECT_TRUE(bench.editor->dirty());
}

}  // namespace item_editor_site_test
