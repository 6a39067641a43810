// The browser window's rows per search keystroke: shown plus groups over
// 10,000 items, in title and edited order, with the empty search (every
// row) as the baseline.
#include <QDBusConnection>
#include <QGuiApplication>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include "app_activity.hpp"
#include "app_model.hpp"
#include "browser_rows.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "fake_app_activity.hpp"
#include "fake_clipboard.hpp"
#include "fake_key_store.hpp"
#include "qt_testing.hpp"
#include "settings.hpp"
#include "vault_key.hpp"

using tb::app::AppModel;
using tb::app::SidebarItem;
using tb::app::SortOrder;
using tb::app::kit::ItemFilter;
namespace rows = tb::app::rows;

namespace {

constexpr int item_count = 10'000;

// Members are built in this order and destroyed in reverse. The model comes last because it is
// given the objects above it, and dir precedes settings because the settings path lies inside it.
struct Desk {
    tb::app::ManualClock clock;
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::FakeClipboardLayer layer;
    tb::app::Clipboard clipboard{layer, clock, nullptr};
    tb::testing::TempDir dir;
    tb::app::Settings settings{QString::fromStdString((dir.path() / "settings.json").string()), nullptr};
    tb::testing::FakeAppActivity activity;
    // No connection is registered under this name, so both bus connections are disconnected ones
    // and the benchmark needs no running D-Bus.
    AppModel model{{clock, vaultKey, clipboard, settings, activity, QDBusConnection(QStringLiteral("no bus")),
                    QDBusConnection(QStringLiteral("no bus"))},
                   nullptr};

    Desk() {
        static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
                                      "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa"};
        QList<tb::app::Entry> entries;
        tb::app::VaultsByID byID;
        // Edits start 400 days back and lie 3,541 seconds apart, about 24 a day, so edited order
        // has many different days to group.
        const QDateTime start = clock.wall().addDays(-400);
        for (int i = 0; i < item_count; ++i) {
            // The first word changes with each item and the second every 16 items: item 200 is
            // "india mike 200". Of the 10,000 names, 625 have "mike" first, 624 have it second and
            // 39 have both, so 1,210 contain it.
            const QString name = QStringLiteral("%1 %2 %3").arg(words[i % 16], words[(i / 16) % 16]).arg(i);
            QJsonObject o{{"id", QString::number(i)}, {"name", name}, {"kind", "password"}, {"vault_id", "P"},
                          {"username", QStringLiteral("user%1@example.com").arg(i)},
                          {"updated_at", start.addSecs(qint64(i) * 3541).toString(Qt::ISODate)}};
            entries.append(tb::app::Entry(o, byID));
        }
        // Names compare as text, so "alpha alpha 1024" sorts before "alpha alpha 256".
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.raw().value("name").toString() < b.raw().value("name").toString();
        });
        model.setEntries(entries);
    }
};

// Built on first use, when main has already created the application, and then shared by all runs
// so that the setup is paid once. It is never deleted, so no Qt object in it is torn down after
// the application has gone.
Desk& desk() {
    static Desk* d = new Desk;
    return *d;
}

// One keystroke of typing "mike" (arg 1..4), or the empty search (0).
void BM_ShownAndGroups(benchmark::State& state, SortOrder order) {
    Desk& d = desk();
    const QString search = QStringLiteral("mike").left(int(state.range(0)));
    // Taken from the manual clock, not the system's, so it matches the clock the edit times were
    // counted from.
    const QDate today = d.clock.wall().date();
    const SidebarItem all = SidebarItem::section(SidebarItem::Case::all);
    qsizetype shown = 0;
    for (auto _ : state) {
        const auto entries = rows::shown(d.model, all, ItemFilter::all(), search, order);
        const auto groups = rows::groups(entries, order, today);
        shown = entries.size();
        benchmark::DoNotOptimize(groups.size());
    }
    state.counters["rows"] = double(shown);
    // Counts the items searched, not the rows found, so rates stay comparable between search
    // lengths.
    state.SetItemsProcessed(state.iterations() * item_count);
}

void BM_TitleOrder(benchmark::State& state) { BM_ShownAndGroups(state, SortOrder::title); }
void BM_EditedOrder(benchmark::State& state) { BM_ShownAndGroups(state, SortOrder::edited); }

}  // namespace

// Both ends of the range are included, which gives five runs: the empty search and one to four
// letters.
BENCHMARK(BM_TitleOrder)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditedOrder)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    tb::testing::QtTestEnvironment environment;
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
