// The files model in the shell: a failed bucket listing reaches the
// application's error alert with its explained text.
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "fake_panel_layer.hpp"
#include "files_model.hpp"
#include "main_window.hpp"
#include "model_harness.hpp"
#include "quick_search.hpp"
#include "screenshot.hpp"
#include "task_wait.hpp"

namespace files_model_view_test {

using tb::app::FilesModel;
using tb::app::QuickSearch;
using tb::testing::FakeCore;
using tb::testing::Harness;

// The fake core fails one bucket listing, and the test follows that failure through the shared
// files model to the alert in the main window.
TEST(FilesModelShell, AFailedListingShowsInTheAlert) {
    Harness h;
    tb::testing::FakePanelLayer layer;
    QuickSearch::shared().bind(QuickSearch::Platform{*h.model, tb::testing::test_clock(), h.clipboard, layer});
    FilesModel& files = FilesModel::shared();
    // The files model is one shared object that outlives this test, so it is lent the harness's
    // model here and has it taken away again at the end.
    files.bind(h.model.get(), &tb::testing::test_clock());
    {
        QQmlEngine engine;
        tb::app::Scenes scenes(engine, *h.model);
        scenes.openMain();
        h.reach(tb::testing::status(true, true));
        auto* root = scenes.main()->property("rootView").value<QQuickItem*>();
        auto* alert = root->property("alert").value<QObject*>();
        h.fake.reply("list_buckets", FakeCore::Reply::fail("http error: connection refused"));
        tb::testing::waitFor(files.loadBuckets());
        // The listing task being finished doesn't mean the alert has finished opening, so the test
        // keeps settling until it has.
        ASSERT_TRUE(Harness::settle([&] { return alert->property("opened").toBool(); }));
        EXPECT_EQ(h.model->errorText(), "Couldn't reach Tambrel. Check your internet connection and try again.");
        // A failed listing still counts as loaded.
        EXPECT_TRUE(files.loaded());
        EXPECT_EQ(tb::testing::shoot(*scenes.main(), "files-model", "listing_alert", QSize(1100, 700)), "");
    }
    // The inner block has already destroyed the window and engine, so no QML is left looking at
    // the models when the bindings go.
    files.bind(nullptr, nullptr);
    files.setLoaded(false);
    QuickSearch::shared().bind(std::nullopt);
}

}  // namespace files_model_view_test
