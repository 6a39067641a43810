// The emergency window over the real libtambrel, the loopback service and
// s3rver: Ann, a second account in tbscript runs, keeps items in two vaults
// and a photo in a service bucket, names Bo and confirms his number; Bo
// asks, Ann allows, and Bo opens her vault in the window the shell makes.
// The core starts once per process, so the case runs in a process of its
// own.
#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

#include "emergency_browser.hpp"
#include "emergency_peer.hpp"
#include "emergency_vault.hpp"
#include "fake_save_dialogs.hpp"
#include "main_window.hpp"
#include "qt_testing.hpp"
#include "real_core_calls.hpp"
#include "real_desk.hpp"
#include "s3rver.hpp"
#include "task_wait.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::element_at;

namespace real_core_emergency_vault_test {

using tb::app::EmergencyBrowser;
using tb::app::EmergencySection;
using tb::app::EmergencyTarget;
using tb::app::EmergencyVault;
using tb::app::Scenes;
using tb::testing::call;
using tb::testing::EmergencyPeer;
using tb::testing::Harness;
using tb::testing::RealDesk;
using tb::testing::tbscript_request;
using tb::testing::text;

namespace {

// The buffer writes straight into bytes through the pointer, so the array has to outlive it. A
// failed save is recorded but does not stop the case; the caller then gets whatever was written.
QByteArray encoded(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, format));
    return bytes;
}

// A picture that a wrong or shifted decryption could not pass for.
QImage stripes(int w, int h) {
    // Equal sizes give equal pixels on every call. The case relies on that: the photo and the
    // thumbnail come from two separate calls with 640 by 480.
    QImage picture(w, h, QImage::Format_RGB32);
    QPainter p(&picture);
    // Each 8-pixel stripe moves the hue by 56 degrees: x = 8 gives 56, x = 16 gives 112, and x =
    // 360 is back at 0. A picture 640 wide has 80 stripes, and the colours repeat after 45.
    for (int x = 0; x < w; x += 8) p.fillRect(x, 0, 8, h, QColor::fromHsv((x * 7) % 360, 200, 220));
    // At 640 by 480 the bar starts at (160, 120) and is 320 wide and 60 high. It lies above the
    // middle, so a picture turned upside down would differ too.
    p.fillRect(w / 4, h / 4, w / 2, h / 8, Qt::black);
    return picture;
}

// Visible items of that name, a parent before its children and siblings in child order. A null
// "in" means the whole window, not an empty result; with a null window as well the list is empty.
QList<QQuickItem*> all(QQuickWindow* window, const char* name, QQuickItem* in = nullptr) {
    QList<QQuickItem*> out;
    // The walk calls itself by name, which needs a named std::function captured by reference.
    std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String(name) && item->isVisible()) out << item;
        for (auto* child : item->childItems()) walk(child);
    };
    if (in) walk(in);
    else if (window) walk(window->contentItem());
    return out;
}

// The first visible match, or null when there is none, so callers can poll with it while the
// window is still building.
QQuickItem* find(QQuickWindow* window, const char* name) { return all(window, name).value(0); }

}  // namespace

TEST(RealCoreEmergencyVault, AGrantOpensHerVaultAndPhotoReadOnlyUntilTheLock) {
    if (tb::testing::ran_in_child_process()) return;
    tb::testing::TestServer server;
    // The s3rver instance is shared, so a fresh UUID in the prefix keeps this run's objects apart
    // from those of other runs.
    server.presign_with(tb::testing::S3rver::shared().config(
        "emergency-window-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() + "/"));
    const QString base = text(server.base());
    // Bo is the account of this process's own core: call() speaks for him, ann.run() for her.
    RealDesk bo;
    bo.signIn(base, "bo@example.com");
    const QString boNumber = call("identity").toObject().value("safety_number").toString();
    ASSERT_FALSE(boNumber.isEmpty());

    // Ann's items in two vaults, and a photo with its thumbnail in a bucket
    // that the service stores.
    tb::testing::TempDir src;
    const QString photoPath = QString::fromStdString((src.path() / "harbour.jpg").string());
    const QByteArray photo = encoded(stripes(640, 480), "JPG");
    const QImage thumb = stripes(640, 480).scaled(160, 120);
    {
        // The inner scope closes the file, so all its bytes are on disk before import_file reads
        // that path in another process.
        QFile out(photoPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(photo);
    }
    EmergencyPeer ann(base, "ann@example.com");
    // Replies are read by their place in the request list: create_bucket is the fourth, hence
    // value(3) below. A missing reply gives an empty id and stops the case there.
    const auto made = ann.run(
        {tbscript_request("secrets_vault_create", {{"name", "Work"}}),
         tbscript_request("secrets_set", {{"name", "mail"}, {"kind", "password"}, {"value", "hunter2"},
                                          {"username", "ann@example.com"}}),
         tbscript_request("secrets_set", {{"name", "DB_URL"}, {"kind", "text"}, {"value", "postgres://x"}, {"vault", "Work"}}),
         tbscript_request("create_bucket", {{"name", "Trips"}, {"kind", "platform"}})});
    const QString bucket = made.value(3).toObject().value("id").toString();
    ASSERT_FALSE(bucket.isEmpty());
    // PNG loses nothing, so the thumbnail can be compared pixel for pixel at the end; JPEG would
    // change the pixels.
    const QString thumbText = QString::fromLatin1(encoded(thumb, "PNG").toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    ann.run({tbscript_request("import_file", {{"bucket", bucket},
                                              {"path", photoPath},
                                              {"name", "harbour.jpg"},
                                              {"mime", "image/jpeg"},
                                              {"width", 640},
                                              {"height", 480},
                                              {"thumb", thumbText}}),
             tbscript_request("sync"),
             tbscript_request("emergency_add", {{"email", "bo@example.com"}, {"wait_days", 1}})});
    // Both sides use this one id: Bo asks with it, Ann approves with it, and the service files the
    // kit under it.
    const QString grant = ann.idOn("trusted", "email", "bo@example.com");
    ASSERT_FALSE(grant.isEmpty());
    const auto confirmed = ann.run({tbscript_request("emergency_confirm", {{"id", grant}, {"safety_number", boNumber}}),
                                    tbscript_request("identity")});
    const QString annNumber = confirmed.value(1).toObject().value("safety_number").toString();
    ASSERT_FALSE(annNumber.isEmpty());
    ASSERT_TRUE(server.kit_of(grant.toStdString()).has_value());

    // Bo asks, Ann allows.
    call("emergency_request", {{"id", grant}});
    // The approval has to follow the request. It also spares the case the one-day wait set above.
    ann.run({tbscript_request("emergency_approve", {{"id", grant}})});

    tb::testing::FakeSaveDialogs dialogs;
    QQmlEngine engine;
    Scenes scenes{engine, bo.model};
    // openEmergency is handed only the id, so the entry that pairs it with Ann's address goes in
    // first.
    EmergencyVault::targets().insert(grant, EmergencyTarget{grant, "ann@example.com"});
    scenes.openEmergency(grant);
    // QPointers turn null when their object is deleted, which the checks after the lock depend on.
    QPointer<QQuickWindow> window = scenes.emergency(grant);
    ASSERT_TRUE(window);
    auto* content = window->findChild<QQuickItem*>("EmergencyVaultWindow");
    ASSERT_TRUE(content);
    ASSERT_TRUE(Harness::settle([&] { return content->findChild<EmergencyBrowser*>("emergencyBrowser"); }));
    QPointer<EmergencyBrowser> browser = content->findChild<EmergencyBrowser*>("emergencyBrowser");
    QPointer<EmergencyVault> vault = browser->vault();
    ASSERT_TRUE(vault);
    // Items and files load separately, each with its own flag and problem text. Waiting for both
    // keeps the checks below from reading half a vault.
    ASSERT_TRUE(Harness::settle([&] { return vault->loaded() && vault->filesLoaded(); }));
    ASSERT_EQ(vault->problemText(), "");
    ASSERT_EQ(vault->filesProblemText(), "");

    EXPECT_EQ(window->title(), "ann@example.com's Vault");
    // The number her own core gives, to compare with what her devices show.
    auto* safety = find(window, "safetyNumber");
    ASSERT_TRUE(safety);
    EXPECT_EQ(safety->property("text").toString(), "Safety number: " + annNumber);
    EXPECT_TRUE(safety->property("selectByMouse").toBool());
    EXPECT_TRUE(safety->property("readOnly").toBool());
    EXPECT_TRUE(QFontInfo(safety->property("font").value<QFont>()).fixedPitch());

    // Both vaults, her items in them, shown read-only.
    QStringList vaults, names;
    for (auto* row : all(window, "vaultRow", find(window, "sidebar"))) vaults << row->property("label").toString();
    EXPECT_EQ(vaults, (QStringList{"Personal", "Work"}));
    for (const auto& e : browser->shown()) names << e.raw().value("name").toString();
    // "mail" was stored first and in no named vault, yet DB_URL from Work comes before it: the
    // list spans both vaults and does not follow the order of creation.
    EXPECT_EQ(names, (QStringList{"DB_URL", "mail"}));
    EXPECT_EQ(browser->subtitle(), "All Items \u00b7 2 items");
    for (const auto& e : browser->shown()) {
        SCOPED_TRACE(e.raw().value("name").toString().toStdString());
        browser->select(e.id());
        // Waiting for the page to carry this id keeps the checks from passing on the detail of the
        // item selected before.
        ASSERT_TRUE(Harness::settle([&] {
            auto* page = find(window, "itemPage");
            return page && page->property("shownID") == e.id() && find(window, "itemDetail");
        }));
        EXPECT_TRUE(find(window, "itemDetail")->property("readOnly").toBool());
        EXPECT_TRUE(all(window, "editButton").isEmpty());
    }
    // Index 1 is Work, as the sidebar order checked above shows; of the two items only DB_URL is
    // in it.
    browser->setSection(EmergencySection::vault(vault->vaults().value(1).id));
    ASSERT_TRUE(Harness::settle([&] { return browser->shown().size() == 1; }));
    EXPECT_EQ(element_at(browser->shown(), 0).raw().value("name"), "DB_URL");

    // The bucket lists the photo with its thumbnail.
    ASSERT_EQ(vault->buckets().size(), 1);
    EXPECT_EQ(vault->buckets()[0].id, bucket);
    browser->setSection(EmergencySection::bucket(bucket));
    ASSERT_TRUE(Harness::settle([&] { return all(window, "fileRow").size() == 1 && find(window, "fileName"); }));
    EXPECT_EQ(find(window, "fileName")->property("text"), "harbour.jpg");
    // Nothing was selected by hand: showing the bucket is expected to select its file.
    const QString fileID = browser->selectedFileText();
    ASSERT_FALSE(fileID.isEmpty());
    auto* detailThumb = find(window, "detailThumb");
    ASSERT_TRUE(detailThumb);
    ASSERT_TRUE(Harness::settle([&] { return detailThumb->property("hasImage").toBool(); }));
    const auto cached = vault->cachedThumbnail(bucket, fileID);
    ASSERT_TRUE(cached);
    // QImage equality also compares the pixel format, so the decoded thumbnail is first brought to
    // the RGB32 of the drawn one.
    EXPECT_EQ(cached->convertToFormat(QImage::Format_RGB32), thumb);

    // "Save…" writes the photo where the dialog says, byte for byte.
    auto* save = find(window, "saveButton");
    ASSERT_TRUE(save);
    // Emits the signal directly, without a mouse event, so the button's position in the window
    // does not matter.
    QMetaObject::invokeMethod(save, "clicked");
    ASSERT_TRUE(Harness::settle([&] { return dialogs.showing(); }));
    EXPECT_EQ(dialogs.asked, QStringList{"harbour.jpg"});
    tb::testing::TempDir saved;
    const QString dest = QString::fromStdString((saved.path() / "copy.jpg").string());
    dialogs.answer(dest);
    ASSERT_TRUE(Harness::settle([&] { return vault->savingText().isEmpty() && save->isEnabled(); }));
    EXPECT_EQ(vault->filesProblemText(), "");
    QFile copy(dest);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole photos.
    EXPECT_TRUE(copy.readAll() == photo);

    // Locking closes the window, removes its target and releases the model.
    tb::testing::waitFor(bo.model.lock());
    // The window may be hidden or already deleted, so the null test has to come before
    // isVisible().
    EXPECT_TRUE(Harness::settle([&] { return !window || !window->isVisible(); }));
    EXPECT_FALSE(EmergencyVault::targets().contains(grant));
    EXPECT_TRUE(Harness::settle([&] { return vault.isNull(); }));
    // The targets are static and outlast this case, so they are emptied even when a check above
    // has failed.
    EmergencyVault::targets().clear();
}

}  // namespace real_core_emergency_vault_test
