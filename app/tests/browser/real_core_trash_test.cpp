// Recently Deleted and the undo banner over the real libtambrel: an item
// deleted through the model shows in the banner and the list and Undo
// brings it back selected; a deleted item whose name is taken again
// leaves the trash; restoring under another name; Delete All empties the
// core's trash. The core starts once per process, so the case runs in one of its
// own.
#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app_bus.hpp"
#include "app_model.hpp"
#include "call_log.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "records.hpp"
#include "task_wait.hpp"
#include "trash_view.hpp"
#include "undo_banner.hpp"
#include "vault_key.hpp"

namespace real_core_trash_test {

using tb::app::AppBus;
using tb::app::AppModel;
using tb::app::Core;
using tb::app::Entry;
using tb::app::ItemKind;
using tb::app::TrashDetailModel;
using tb::app::TrashListModel;
using tb::app::UndoBannerModel;

using tb::testing::call;

namespace {

// The names "secrets_items" lists, in its order.
QStringList core_names() {
    QStringList out;
    for (const auto& item : call("secrets_items").toArray()) out << item.toObject().value("name").toString();
    out.sort();
    return out;
}

std::optional<Entry> named(const AppModel& model, const QString& name) {
    for (const Entry& e : model.entries())
        if (e.raw().value("name") == name) return e;
    return std::nullopt;
}

QStringList row_names(const TrashListModel& list) {
    QStringList out;
    for (const QVariant& row : list.rows()) out << row.toMap().value("name").toString();
    return out;
}

}  // namespace

TEST(RealCoreTrash, DeletedUndoneRestoredUnderAnotherNameAndEmptied) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    ASSERT_TRUE(Core::start().has_value());
    ASSERT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    const auto probe = tb::testing::waitFor(Core::call("secrets_vaults"));
    if (!probe && probe.error().raw == "unknown method secrets_vaults") GTEST_SKIP() << "the core has no secrets commands";

    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    tb::testing::waitFor(model.refresh());
    ASSERT_EQ(model.phase(), AppModel::Phase::Unlocked);
    const auto personal = tb::testing::waitFor(model.home(ItemKind(ItemKind::password)));
    ASSERT_TRUE(personal.has_value()) << personal.error().message.toStdString();
    auto save = [&](const QString& name) {
        const auto saved = tb::testing::waitFor(
            model.save({{"name", name}, {"kind", "password"}, {"value", "pw-" + name}, {"vault", personal->id}}));
        EXPECT_TRUE(saved.has_value()) << saved.error().message.toStdString();
        return saved.has_value() ? saved->id.value_or(QString()) : QString();
    };
    const QString id = save("Mail");
    ASSERT_FALSE(id.isEmpty());

    UndoBannerModel banner;
    banner.setModel(&model);
    TrashListModel list;
    list.setModel(&model);
    TrashDetailModel detail;
    detail.setModel(&model);
    QSignalSpy selected(&AppBus::shared(), &AppBus::selectItem);

    // Deleted: in the banner and in Recently Deleted; Undo brings it back
    // and selects it.
    tb::testing::waitFor(model.deleteItem(*named(model, "Mail"), std::nullopt));
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    ASSERT_TRUE(banner.shown());
    EXPECT_EQ(banner.text(), "Deleted “Mail”");
    EXPECT_EQ(row_names(list), QStringList{"Mail"});
    EXPECT_EQ(core_names(), QStringList{});
    tb::testing::waitFor(banner.undo(*model.undoDelete()));
    EXPECT_EQ(core_names(), QStringList{"Mail"});
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), id);
    EXPECT_FALSE(banner.shown());
    EXPECT_TRUE(list.empty());

    // Deleted, and a new Mail made: the new item takes the name's place, so
    // the core lists the old one no more. A Restore from the row shown
    // before is refused as not in the trash, which opens no rename alert.
    tb::testing::waitFor(model.deleteItem(*named(model, "Mail"), std::nullopt));
    model.setUndoDelete(std::nullopt);
    save("Mail");
    ASSERT_EQ(model.trash().size(), 1);
    EXPECT_TRUE(call("secrets_trash").toArray().isEmpty());
    detail.setItemValue(QVariant::fromValue(model.trash().front()));
    tb::testing::waitFor(detail.restore(*detail.item(), std::nullopt));
    EXPECT_FALSE(detail.renaming());
    EXPECT_EQ(model.error().value_or(""), "not found: Mail in the trash");
    model.setError(std::nullopt);
    tb::testing::waitFor(model.loadTrash());
    EXPECT_TRUE(list.empty());

    // Restored under another name: a live name is refused and the item
    // stays; a free one brings it back under that name.
    save("Note");
    tb::testing::waitFor(model.deleteItem(*named(model, "Note"), std::nullopt));
    ASSERT_EQ(model.trash().size(), 1);
    detail.setItemValue(QVariant::fromValue(model.trash().front()));
    detail.setNewName("Mail");
    detail.setRenaming(true);
    tb::testing::waitFor(detail.restore(*detail.item(), detail.newName()));
    EXPECT_FALSE(detail.renaming());
    EXPECT_EQ(model.error().value_or(""), "Mail already exists here; restore it under another name");
    EXPECT_EQ(call("secrets_trash").toArray().size(), 1);
    model.setError(std::nullopt);
    detail.setNewName("Note_restored");
    tb::testing::waitFor(detail.restore(*detail.item(), detail.newName()));
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    EXPECT_EQ(core_names(), (QStringList{"Mail", "Note_restored"}));
    EXPECT_TRUE(model.trash().isEmpty());
    EXPECT_TRUE(call("secrets_trash").toArray().isEmpty());

    // Delete All empties the core's trash.
    for (const char* name : {"Mail", "Note_restored"})
        tb::testing::waitFor(model.deleteItem(*named(model, name), std::nullopt));
    ASSERT_EQ(call("secrets_trash").toArray().size(), 2);
    EXPECT_EQ(row_names(list).size(), 2);
    list.purgeAll();
    ASSERT_TRUE(tb::testing::Harness::settle([&] { return list.empty(); }));
    EXPECT_EQ(model.error(), std::nullopt) << model.error().value_or("").toStdString();
    EXPECT_TRUE(call("secrets_trash").toArray().isEmpty());
    EXPECT_EQ(core_names(), QStringList{});
    // Spawned tasks of the last step reach their replies first.
    QTest::qWait(200);
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_trash_test
