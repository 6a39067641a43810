// Setting up and linking computers end to end on the real libtambrel and
// the loopback service, in a network of its own with only "lo": this
// computer's set-up sheet reaches a new computer (a tbscript run) through
// the account's mailbox, and its link-request watcher lets in another one
// that signed in to the same account, after it showed a request the
// server ground to look like that computer's. The core starts once per
// process, so each case runs in a child process of its own.
#include <net/if.h>

#include <chrono>

#include <QJsonDocument>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "confirmation_code.hpp"
#include "kit_scene.hpp"
#include "link_requests.hpp"
#include "lying_server.hpp"
#include "qt_testing.hpp"
#include "real_desk.hpp"
#include "setup_device.hpp"
#include "tbscript_run.hpp"
#include "test_server.hpp"
#include "qt_children.hpp"

using tb::testing::child_named;

namespace real_core_linking_test {

using tb::app::LinkRequestSheetModel;
using tb::app::SetupDeviceSheetModel;
using tb::testing::Scene;
using tb::testing::TbscriptStream;
using tb::testing::tbscript_request;
using tb::testing::text;

namespace {

const QString key_b = QString(42, QLatin1Char('B')) + 'A';
const QString key_c = QString(42, QLatin1Char('C')) + 'A';

// The network interfaces this process sees.
QStringList interfaces() {
    QStringList names;
    if (struct if_nameindex* all = ::if_nameindex()) {
        for (struct if_nameindex* i = all; i->if_index != 0; ++i) names << QString::fromUtf8(i->if_name);
        if_freenameindex(all);
    }
    return names;
}

std::string shown(const QJsonObject& reply) { return QJsonDocument(reply).toJson().toStdString(); }

QQuickItem* visible(Scene& scene, const QString& name) {
    for (QQuickItem* item : Scene::all(scene.window->contentItem(), name))
        if (item->isVisible()) return item;
    return nullptr;
}

// Carol's new computer, a tbscript run on a folder of its own: it signs in
// as `email`, starts a link on the loopback, asks through the account and
// waits for its grant.
struct NewComputer {
    const QString name = "Carol's PC (Linux)";
    tb::testing::TempDir dir;
    TbscriptStream run;
    QString confirmation;  // what its screen shows once it asked
    NewComputer(const QString& base, const QString& email)
        : run(dir, {tbscript_request("login_dev", {{"server", base}, {"email", email}, {"device_name", name}}),
                    tbscript_request("link_start", {{"host", "127.0.0.1"}, {"device_name", name}}),
                    tbscript_request("link_ask"),
                    tbscript_request("link_receive", {{"vault_key", key_c}, {"timeout_secs", 120}})}) {}
};

// The replies of that run up to its ask.
void asked_through_the_account(NewComputer& computer) {
    ASSERT_TRUE(computer.run.next().contains("ok"));
    const QJsonObject started = computer.run.next();
    ASSERT_TRUE(started.contains("ok")) << shown(started);
    computer.confirmation = started.value("ok").toObject().value("confirmation").toString();
    ASSERT_EQ(computer.confirmation.size(), 20) << shown(started);
    const QJsonObject sent = computer.run.next();
    ASSERT_TRUE(sent.contains("ok")) << shown(sent);
}

// The confirmation code drawn on the sheet on screen; "" without one.
QString drawn(Scene& scene) {
    QQuickItem* digits = visible(scene, "confirmationDigits");
    return digits ? digits->property("text").toString() : QString();
}

void click(Scene& scene, const QString& name) {
    ASSERT_TRUE(tb::testing::until([&] { return visible(scene, name) != nullptr; })) << name.toStdString();
    scene.settle();
    scene.click(visible(scene, name));
}

// Allow on the watcher's sheet up now; the new computer installs the
// whole vault.
void allow_links(Scene& scene, QObject* watcher, NewComputer& computer) {
    ASSERT_TRUE(watcher);
    QObject* sheet = watcher->property("sheet").value<QObject*>();
    ASSERT_TRUE(sheet);
    auto* request = sheet->property("request").value<LinkRequestSheetModel*>();
    ASSERT_TRUE(request);
    click(scene, "allow");
    ASSERT_TRUE(tb::testing::until([&] { return request->stage() == LinkRequestSheetModel::Stage::Done; }))
        << request->message().toStdString();
    const QJsonObject received = computer.run.next();
    ASSERT_TRUE(received.contains("ok")) << shown(received);
    EXPECT_TRUE(received.value("ok").toObject().value("full_access").toBool()) << shown(received);
}

}  // namespace

TEST(RealCoreLinking, SetsUpAComputerAndLetsInAnotherThroughTheAccount) {
    if (!tb::testing::can_isolate_network()) GTEST_SKIP() << "this kernel allows no user namespaces";
    if (tb::testing::ran_in_child_process(tb::testing::ChildNetwork::LoopbackOnly)) return;
    // Nothing but the loopback: no local-network address to offer.
    ASSERT_EQ(interfaces(), QStringList{"lo"});
    tb::testing::CoreCalls::count();
    tb::testing::TestServer server;
    const QString base = text(server.base());
    const QString email = "ann@example.com";
    tb::testing::RealDesk desk;
    desk.signIn(base, email);
    ASSERT_EQ(desk.model.phase(), tb::app::AppModel::Phase::Unlocked);

    auto scene = std::make_unique<Scene>(
        "SetupDeviceSheet { objectName: \"sheet\"; model: appModel }\n"
        "LinkRequestWatcher { objectName: \"watcher\"; model: appModel }",
        QSize(640, 720), QVariantMap{{"appModel", QVariant::fromValue<QObject*>(&desk.model)}});
    ASSERT_TRUE(scene->window) << scene->error.toStdString();
    QObject* sheet = child_named<QObject*>(scene->window, "sheet");
    auto* setup = sheet->property("setup").value<SetupDeviceSheetModel*>();
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(tb::testing::until([&] { return setup->stage() != SetupDeviceSheetModel::Stage::Starting; }));
    ASSERT_EQ(setup->stage(), SetupDeviceSheetModel::Stage::Showing) << setup->message().toStdString();
    ASSERT_TRUE(setup->code().startsWith("tbjoin1:")) << setup->code().toStdString();

    // The new computer joins with the code through the mailbox.
    const QString bob = "Bob's laptop (Linux)";
    tb::testing::TempDir b;
    TbscriptStream joining(b, {tbscript_request("login_dev", {{"server", base}, {"email", email}, {"device_name", bob}}),
                               tbscript_request("setup_join", {{"code", setup->code()}, {"device_name", bob}}),
                               tbscript_request("setup_join_wait", {{"vault_key", key_b}, {"timeout_secs", 120}})});
    const QJsonObject signedIn = joining.next();
    ASSERT_TRUE(signedIn.contains("ok")) << shown(signedIn);
    const QJsonObject joined = joining.next();
    ASSERT_TRUE(joined.contains("ok")) << shown(joined);
    EXPECT_EQ(joined.value("ok").toObject().value("via").toString(), "account");
    const QString confirmation = joined.value("ok").toObject().value("confirmation").toString();
    ASSERT_EQ(confirmation.size(), 20) << shown(joined);

    ASSERT_TRUE(tb::testing::until([&] { return setup->stage() == SetupDeviceSheetModel::Stage::Asking; }))
        << setup->message().toStdString();
    EXPECT_EQ(setup->name(), bob);
    EXPECT_EQ(setup->confirmation(), confirmation);
    EXPECT_EQ(visible(*scene, "askingTitle")->property("text").toString(), "Set Up “" + bob + "”?");
    click(*scene, "allow");
    ASSERT_TRUE(tb::testing::until([&] { return setup->stage() == SetupDeviceSheetModel::Stage::Done; }))
        << setup->message().toStdString();
    EXPECT_EQ(visible(*scene, "doneTitle")->property("text").toString(), "“" + bob + "” Is Set Up");
    const QJsonObject installed = joining.next();
    ASSERT_TRUE(installed.contains("ok")) << shown(installed);
    EXPECT_TRUE(installed.value("ok").toObject().value("full_access").toBool()) << shown(installed);
    click(*scene, "doneButton");
    ASSERT_TRUE(tb::testing::until([&] { return !sheet->property("visible").toBool(); }));

    // Another computer signs in and asks for the vault through the account.
    NewComputer newcomer(base, email);
    ASSERT_NO_FATAL_FAILURE(asked_through_the_account(newcomer));
    const QString& carol = newcomer.name;
    const QString& asked = newcomer.confirmation;

    auto* watch =
        child_named<QObject*>(scene->window, "watcher")->property("watch").value<tb::app::LinkRequestWatcherModel*>();
    ASSERT_TRUE(tb::testing::until([&] { return watch->asking(); }));
    EXPECT_EQ(watch->askName(), carol);
    EXPECT_EQ(watch->askConfirmation(), asked);
    EXPECT_EQ(visible(*scene, "askingTitle")->property("text").toString(), "Allow “" + carol + "”?");
    ASSERT_NO_FATAL_FAILURE(allow_links(*scene, child_named<QObject*>(scene->window, "watcher"), newcomer));

    // The watcher's wait in flight ends into nothing once it is gone.
    scene.reset();
    tb::testing::CoreCalls::settle();
}

TEST(RealCoreLinking, AGroundRequestShowsOtherDigitsAndTheRealOneLinks) {
    if (!tb::testing::can_isolate_network()) GTEST_SKIP() << "this kernel allows no user namespaces";
    if (tb::testing::ran_in_child_process(tb::testing::ChildNetwork::LoopbackOnly)) return;
    tb::testing::CoreCalls::count();
    tb::testing::TestServer server;
    tb::testing::LyingServer liar{server};
    const QString base = text(server.base());
    const QString email = "ann@example.com";
    tb::testing::RealDesk desk;
    desk.signIn(base, email);
    ASSERT_EQ(desk.model.phase(), tb::app::AppModel::Phase::Unlocked);

    NewComputer newcomer(base, email);
    ASSERT_NO_FATAL_FAILURE(asked_through_the_account(newcomer));
    const QString& carol = newcomer.name;
    const QString& asked = newcomer.confirmation;
    // The server answers the first listings with a request of its own,
    // searched for digits like Carol's, before the watcher ever looks.
    const auto lie = liar.swap_link_request("u-" + email.toStdString(), std::size_t{1} << 16);
    ASSERT_FALSE(lie.id.empty());

    auto scene = std::make_unique<Scene>("LinkRequestWatcher { objectName: \"watcher\"; model: appModel }",
                                         QSize(640, 720),
                                         QVariantMap{{"appModel", QVariant::fromValue<QObject*>(&desk.model)}});
    ASSERT_TRUE(scene->window) << scene->error.toStdString();
    QObject* watcher = scene->window->findChild<QObject*>("watcher");
    ASSERT_TRUE(watcher);
    auto* watch = watcher->property("watch").value<tb::app::LinkRequestWatcherModel*>();
    ASSERT_TRUE(watch);
    ASSERT_TRUE(tb::testing::until([&] { return watch->asking(); }));
    EXPECT_EQ(watch->askId(), QString::fromStdString(lie.id));
    EXPECT_EQ(watch->askName(), carol);
    // The owner compares the digits on both screens: they differ, so the
    // answer is no.
    const QString ground = tb::app::ConfirmationCodeText::shown(QString::fromStdString(lie.ground.confirmation()));
    EXPECT_TRUE(tb::testing::until([&] { return drawn(*scene) == ground; })) << drawn(*scene).toStdString();
    EXPECT_NE(drawn(*scene), tb::app::ConfirmationCodeText::shown(asked));
    click(*scene, "refuse");
    // The sheet goes once the refusal is answered.
    const QString ground_id = QString::fromStdString(lie.id);
    ASSERT_TRUE(tb::testing::until([&] { return !watch->asking() || watch->askId() != ground_id; }));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    // Listed as it is, Carol's own request shows her digits and links her.
    liar.list_mail_again();
    // The watcher's one-second check while a sheet was up, on the manual clock.
    ASSERT_TRUE(tb::testing::until([&] {
        tb::testing::test_clock().advance(std::chrono::seconds(1));
        return watch->asking() && watch->askId() != ground_id;
    }));
    EXPECT_EQ(watch->askName(), carol);
    EXPECT_EQ(watch->askConfirmation(), asked);
    EXPECT_TRUE(tb::testing::until([&] { return drawn(*scene) == tb::app::ConfirmationCodeText::shown(asked); }))
        << drawn(*scene).toStdString();
    ASSERT_NO_FATAL_FAILURE(allow_links(*scene, watcher, newcomer));
    EXPECT_EQ(liar.opened(), std::vector<std::string>{});

    scene.reset();
    tb::testing::CoreCalls::settle();
}

}  // namespace real_core_linking_test
