// The detail page's history sheet and vault actions over the real
// libtambrel in a temporary data folder. The core starts once per process,
// so each case runs in a process of its own.
#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "app_model.hpp"
#include "core.hpp"
#include "fake_key_store.hpp"
#include "history_model.hpp"
#include "item_detail.hpp"
#include "model_harness.hpp"
#include "qt_testing.hpp"
#include "task_wait.hpp"
#include "vault_key.hpp"
#include "real_core_calls.hpp"

namespace real_core_item_actions_test {

using tb::app::AppModel;
using tb::app::Core;
using tb::app::Entry;
using tb::app::HistoryModel;
using tb::app::ItemDetailModel;
using tb::app::Vault;

namespace {

// Returns false only when the core answers that it doesn't know secrets_item_history; the cases
// then skip. The core has to be started and given a vault before the probe. Failures up to that
// point are recorded with EXPECT, since ASSERT can't be used in a function that returns a value.
bool actions_vault() {
    EXPECT_TRUE(Core::start().has_value());
    EXPECT_TRUE(
        tb::testing::waitFor(Core::call("create_vault", {{"vault_key", QString(43, QLatin1Char('A'))}})).has_value());
    // No item is called "none", so an error is a fine answer here: a complaint about the name
    // still shows that the command exists.
    const auto probe = tb::testing::waitFor(Core::call("secrets_item_history", {{"name", "none"}}));
    return probe.has_value() || probe.error().raw != "unknown method secrets_item_history";
}

// Sends one command and unwraps the "result" object of its reply. A failed call marks the test
// failed but returns an empty object, so a value read from it comes out empty; callers that need
// an id check it themselves.
QJsonObject result(const QString& method, const QJsonObject& params) {
    const auto r = tb::testing::waitFor(Core::call(method, params));
    EXPECT_TRUE(r.has_value()) << method.toStdString() << ": " << (r ? "" : r.error().message.toStdString());
    return r ? r->toObject().value("result").toObject() : QJsonObject{};
}

// The members depend on their order: the key is built from the store and presence, the model from
// the key, and the detail page holds a pointer to the model. Destruction runs backwards, so the
// page goes before the model it points to.
struct ActionsDesk {
    tb::testing::FakeKeyStore store;
    tb::testing::FakePresence presence;
    tb::app::VaultKey vaultKey{store, presence};
    tb::testing::Desk desk;
    AppModel model{desk.platform(vaultKey), nullptr};
    ItemDetailModel detail;

    ActionsDesk() {
        tb::testing::waitFor(model.readItems());
        detail.setModel(&model);
    }
    // A destructor's body runs before any member is destroyed, so replies still on their way find
    // the model and page alive during this wait.
    ~ActionsDesk() { QTest::qWait(100); }
    std::optional<Entry> named(const QString& name) const {
        for (const Entry& e : model.entries())
            if (e.raw().value("name").toString() == name) return e;
        return std::nullopt;
    }
    std::optional<Vault> vault(const QString& title) const {
        for (const Vault& v : model.vaults())
            if (v.title() == title) return v;
        return std::nullopt;
    }
    // The page follows the re-read item, as the browser window hands it on.
    void follow(const QString& name) {
        // When no item has the name, the page keeps the entry it had.
        if (auto e = named(name)) detail.setEntry(*e);
    }
    bool settle(const std::function<bool()>& pred) { return tb::testing::until(pred); }
};

}  // namespace

TEST(RealCoreItemActions, AChangedLoginsVersionsAndRestoringTheOldest) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!actions_vault()) GTEST_SKIP() << "the core has no secrets commands";
    const QString id = result("secrets_set", {{"name", "GitHub"}, {"kind", "password"}, {"value", "first"}})
                           .value("id")
                           .toString();
    ASSERT_FALSE(id.isEmpty());
    for (const char* value : {"second", "third"}) {
        // A version is picked for restoring by its writtenAt text, so the writes are kept a few
        // milliseconds apart.
        QTest::qWait(5);
        // Passing the id changes the stored item; the value goes from "first" to "second" to
        // "third" on one item.
        result("secrets_set", {{"id", id}, {"name", "GitHub"}, {"kind", "password"}, {"value", value}});
    }
    // The desk reads the items once, in its constructor, so it is made after the last write.
    ActionsDesk d;
    ASSERT_TRUE(d.named("GitHub"));
    HistoryModel history;
    history.setModel(&d.model);
    history.setEntry(*d.named("GitHub"));
    tb::testing::waitFor(history.load());
    QStringList values;
    for (const QVariant& v : history.versionList()) values << v.toMap().value("value").toString();
    // Oldest first, and without the current value: "third" is what the item holds now, not an
    // earlier version.
    EXPECT_EQ(values, (QStringList{"first", "second"}));
    ASSERT_FALSE(history.versions().isEmpty());

    QSignalSpy done(&history, &HistoryModel::done);
    tb::testing::waitFor(history.restore(history.versionList().value(0).toMap().value("writtenAt").toString()));
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(history.problemText(), "");
    d.follow("GitHub");
    EXPECT_EQ(d.detail.entry().raw().value("value").toString(), "first");
    // Restoring adds a version and removes none: "first", "second" and "third" are now all
    // earlier, and the current value is "first" again.
    EXPECT_EQ(d.detail.earlierVersionsLabel(), "3 earlier versions");
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreItemActions, AddRemoveDuplicateAndDeleteEverywhere) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::CoreCalls::count();
    if (!actions_vault()) GTEST_SKIP() << "the core has no secrets commands";
    result("secrets_set", {{"name", "mail"}, {"kind", "password"}, {"value", "hunter2"}});
    ActionsDesk d;
    ASSERT_TRUE(tb::testing::waitFor(d.model.createNamedVault("Work")).has_value());
    const auto work = d.vault("Work");
    ASSERT_TRUE(work);
    d.follow("mail");
    ASSERT_EQ(d.detail.entry().vaults().size(), 1);

    tb::testing::waitFor(d.detail.addTo(*work));
    ASSERT_EQ(d.model.error(), std::nullopt) << d.model.errorText().toStdString();
    d.follow("mail");
    ASSERT_EQ(d.detail.entry().vaults().size(), 2);
    EXPECT_EQ(d.detail.vaultsCardValue().value("footnote").toString(),
              "One item in 2 vaults: a change here changes it in all of them.");

    // Out of Work, still in Personal.
    QSignalSpy deleted(&d.detail, &ItemDetailModel::deleted);
    d.detail.deleteFrom(std::optional(*work));
    // The deletion isn't awaited, so its effect is polled. Each try hands the page the model's
    // current item, because the page's own entry would go on listing two vaults.
    ASSERT_TRUE(d.settle([&] {
        d.follow("mail");
        return d.detail.entry().vaults().size() == 1;
    }));
    EXPECT_EQ(deleted.count(), 0);
    ASSERT_TRUE(d.named("mail"));

    QSignalSpy moved(&d.detail, &ItemDetailModel::moved);
    tb::testing::waitFor(d.detail.duplicate());
    ASSERT_EQ(d.model.error(), std::nullopt) << d.model.errorText().toStdString();
    ASSERT_TRUE(d.named("mail copy"));
    ASSERT_EQ(moved.count(), 1);
    // The signal carries the id of the copy, not that of the item it was made from.
    EXPECT_EQ(moved[0][0].toString(), d.named("mail copy")->id());

    // Filed in two vaults again, then deleted everywhere.
    tb::testing::waitFor(d.detail.addTo(*work));
    d.follow("mail");
    ASSERT_EQ(d.detail.entry().vaults().size(), 2);
    // An empty optional stands for every vault, where the earlier call named one.
    d.detail.deleteFrom(std::optional<Vault>());
    ASSERT_TRUE(d.settle([&] { return deleted.count() == 1; }));
    // The signal and the model's list are waited for separately. Both conditions last once they
    // are true, so it doesn't matter which comes first.
    ASSERT_TRUE(d.settle([&] { return !d.named("mail"); }));
    // The model read the trash after the deletion.
    QStringList names;
    for (const auto& t : d.model.trash()) names << t.raw.value("name").toString();
    EXPECT_TRUE(names.contains("mail")) << names.join(",").toStdString();
    // Every call the case began, the models' background ones too, is
    // answered while the models are still there.
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_item_actions_test
