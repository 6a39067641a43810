// The new-bucket sheet on the fake core: when it is ready, what
// "create_bucket" and "migrate_bucket" receive, move mode, failures, the
// sheet's size and fields, and its pictures under screenshots/bucket-sheets.
#include <QQuickItem>
#include <gtest/gtest.h>

#include "appearance.hpp"
#include "bucket_fixtures.hpp"
#include "kit_scene.hpp"
#include "new_bucket_sheet.hpp"
#include "screenshot.hpp"

namespace new_bucket_sheet_test {

using tb::app::Appearance;
using tb::app::FileBucket;
using tb::app::NewBucketSheetModel;
using tb::app::trimSpaces;
using tb::testing::bucket;
using tb::testing::BucketHarness;
using tb::testing::FakeCore;
using tb::testing::Harness;
using tb::testing::Scene;
using tb::testing::sentParams;
using Reply = FakeCore::Reply;

namespace {

// The form is declared after the harness, so it is destroyed first and never outlives the model it
// was given. The handlers capture this, so a Sheet has to stay where it was built.
struct Sheet {
    BucketHarness b;
    NewBucketSheetModel form;
    QStringList events;

    // An empty moving means create mode, a bucket means move mode. The signals are connected last,
    // so events holds just what the form emits after this setup, in order of arrival.
    explicit Sheet(std::optional<FileBucket> moving = std::nullopt) {
        form.setModel(b.h.model.get());
        form.setMigrate(std::move(moving));
        QObject::connect(&form, &NewBucketSheetModel::dismiss, [this] { events << "dismiss"; });
        QObject::connect(&form, &NewBucketSheetModel::created,
                         [this](const FileBucket& made) { events << "created " + made.id; });
    }
    // setProperty returns false for a name the form does not declare, so a misspelt field fails
    // here instead of being stored as a dynamic property. The ASSERT leaves only this helper; the
    // test itself goes on.
    void set(const char* name, const QVariant& value) { ASSERT_TRUE(form.setProperty(name, value)) << name; }
    // Sets the four required S3 fields and the kind. Name, region, prefix and path style keep what
    // they had, so a test sets those itself and can overwrite any of these afterwards.
    void fillS3() {
        form.setKind("s3");
        set("endpoint", "https://acct.s3.example.com");
        set("bucketName", "vault");
        set("accessKey", "AK");
        set("secretKey", "SK");
    }
    // True says only that the form is no longer busy, not that the core accepted the request.
    // Callers then look at events, problem or the sent parameters to tell success from refusal.
    bool pressAndWait() {
        form.press();
        return Harness::settle([&] { return !form.busy(); });
    }
};

// Builds the bucket object that the fake core answers to "create_bucket". The id is what comes
// back in the event, so made("b9", "Photos") leads to "created b9".
QJsonObject made(const QString& id, const QString& name) {
    return {{"id", id}, {"name", name}, {"role", "owner"}, {"kind", "local"}, {"location", "/tmp/x"}};
}

}  // namespace

TEST(TrimSpaces, SpacesAndTabsAtBothEndsOnly) {
    // Unicode spaces such as U+00A0, U+2003 and U+3000 go as well as tabs, but a line break stays
    // and also stops the trimming: " \n " becomes "\n". QString::trimmed would remove the break
    // too. Whitespace inside the text is kept.
    const std::pair<QString, QString> cases[] = {
        {"  Photos  ", "Photos"},
        {"\tPhotos\t ", "Photos"},
        {QString::fromUtf16(u"\u00a0Photos\u3000"), "Photos"},
        {QString::fromUtf16(u"\u2003Ph o\ttos"), "Ph o\ttos"},
        {"\nPhotos\n", "\nPhotos\n"},
        {" \n ", "\n"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimSpaces(in), out) << in.toStdString();
}

// ready, by mode, name, kind and the four required S3 fields.
TEST(NewBucketSheet, ReadyByFields) {
    // An empty s3 list leaves the S3 fields at their start values. A list that is not empty must
    // hold six strings, because the loop reads indexes 0 to 5.
    struct Case {
        const char* name;
        bool moving;
        QString bucketName;
        QString kind;
        QStringList s3;  // endpoint, bucket, access key, secret key, region, prefix
        bool ready;
    };
    const QStringList full{"https://e", "b", "AK", "SK", "auto", "tambrel/"};
    // A name or required field counts as blank when nothing is left after trimming. That is why
    // "\t " is not ready while "\n" is, as trimSpaces keeps line breaks. Region and prefix may be
    // empty without blocking the sheet.
    const Case cases[] = {
        {"named local", false, "Photos", "local", {}, true},
        {"no name", false, "", "local", {}, false},
        {"spaces only", false, "   ", "platform", {}, false},
        {"tab and space", false, "\t ", "local", {}, false},
        {"a line break counts", false, "\n", "local", {}, true},
        {"move ignores the name", true, "", "platform", {}, true},
        {"s3 complete", false, "Photos", "s3", full, true},
        {"s3 without region and prefix", false, "Photos", "s3", {"https://e", "b", "AK", "SK", "", ""}, true},
        {"s3 blank endpoint", false, "Photos", "s3", {" ", "b", "AK", "SK", "auto", ""}, false},
        {"s3 blank bucket", false, "Photos", "s3", {"https://e", "\t", "AK", "SK", "auto", ""}, false},
        {"s3 blank access key", false, "Photos", "s3", {"https://e", "b", "", "SK", "auto", ""}, false},
        {"s3 blank secret", false, "Photos", "s3", {"https://e", "b", "AK", "  ", "auto", ""}, false},
        {"move to s3 complete", true, "", "s3", full, true},
        {"move to s3 incomplete", true, "", "s3", {"https://e", "b", "AK", "", "", ""}, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own form and fake core, so neither typed fields nor counts of sent
        // calls carry over to the next one.
        Sheet s(c.moving ? std::optional(bucket("b1", "Photos", "local")) : std::nullopt);
        s.set("name", c.bucketName);
        s.form.setKind(c.kind);
        if (!c.s3.isEmpty()) {
            s.set("endpoint", c.s3[0]);
            s.set("bucketName", c.s3[1]);
            s.set("accessKey", c.s3[2]);
            s.set("secretKey", c.s3[3]);
            s.set("region", c.s3[4]);
            s.set("prefix", c.s3[5]);
        }
        EXPECT_EQ(s.form.ready(), c.ready) << c.name;
        // Not ready, pressing sends nothing.
        if (!c.ready) {
            s.form.press();
            QTest::qWait(5);
            // The short wait above lets the event loop run, so a request that was wrongly queued
            // would be counted by now. Adding both counts covers create and move mode with one
            // check.
            EXPECT_EQ(s.b.h.sent("create_bucket") + s.b.h.sent("migrate_bucket"), 0) << c.name;
        }
    }
}

TEST(NewBucketSheet, CreatesLocalWithTheNameTrimmedAndNoS3) {
    Sheet s;
    s.b.h.fake.reply("create_bucket", Reply::ok(made("b9", "Photos")));
    s.set("name", "  Photos  ");
    // S3 fields typed but not sent for another kind.
    s.set("endpoint", "https://e");
    ASSERT_TRUE(s.pressAndWait());
    // The whole parameter list is compared, so a second call, an untrimmed name or an extra "s3"
    // key from the typed endpoint would each fail.
    EXPECT_EQ(sentParams(s.b.h.fake, "create_bucket"),
              (QList<QJsonValue>{QJsonObject{{"name", "Photos"}, {"kind", "local"}}}));
    // The order matters here: the sheet asks to be dismissed before it hands over the new bucket.
    EXPECT_EQ(s.events, (QStringList{"dismiss", "created b9"}));
    EXPECT_FALSE(s.form.hasProblem());
    // The bucket list is read again.
    EXPECT_GE(s.b.h.sent("list_buckets"), 1);
}

// The "s3" object: every field trimmed, "auto" for a blank region, the
// prefix sent even when empty, path_style a JSON boolean.
TEST(NewBucketSheet, SendsS3Settings) {
    struct Case {
        const char* name;
        QString region;
        QString prefix;
        bool pathStyle;
        QJsonObject sent;
    };
    const QJsonObject base{{"endpoint", "https://acct.s3.example.com"}, {"bucket", "vault"},
                           {"access_key", "AK"}, {"secret_key", "SK"}};
    // Works on a copy of base, so the cases do not affect each other. The keys it adds are the
    // three that vary from case to case; base holds the four that come out the same each time.
    auto with = [&](QString region, QString prefix, bool pathStyle) {
        QJsonObject o = base;
        o["region"] = region;
        o["prefix"] = prefix;
        o["path_style"] = pathStyle;
        return o;
    };
    const Case cases[] = {
        {"start values", "auto", "tambrel/", false, with("auto", "tambrel/", false)},
        {"blank region", " \t", "tambrel/", false, with("auto", "tambrel/", false)},
        {"cleared prefix", "eu-west-1", "", true, with("eu-west-1", "", true)},
        {"padded values", " us-east-1 ", "  p/ ", true, with("us-east-1", "p/", true)},
    };
    for (const Case& c : cases) {
        Sheet s;
        s.b.h.fake.reply("create_bucket", Reply::ok(made("b9", "Photos")));
        s.set("name", "Photos");
        s.fillS3();
        // These calls come after fillS3 and replace its plain values with padded ones. The
        // expected object still has "SK" and the bare endpoint, so the trimming must happen before
        // sending. In the blank region case " \t" trims to nothing and is then sent as "auto".
        s.set("endpoint", "  https://acct.s3.example.com\t");
        s.set("secretKey", " SK ");
        s.set("region", c.region);
        s.set("prefix", c.prefix);
        s.set("pathStyle", c.pathStyle);
        ASSERT_TRUE(s.pressAndWait()) << c.name;
        const auto sent = sentParams(s.b.h.fake, "create_bucket");
        // Stops the test before sent[0] is read from a list that could be empty, and also catches
        // a request sent twice.
        ASSERT_EQ(sent.size(), 1) << c.name;
        EXPECT_EQ(sent[0].toObject(), (QJsonObject{{"name", "Photos"}, {"kind", "s3"}, {"s3", c.sent}})) << c.name;
        EXPECT_TRUE(sent[0].toObject()["s3"].toObject()["path_style"].isBool()) << c.name;
    }
}

TEST(NewBucketSheet, MoveModeOffersTheCloudAndShowsTheBanner) {
    Sheet s(bucket("b1", "Photos", "local"));
    QStringList ids;
    for (const QVariant& k : s.form.kinds()) ids << k.toMap()["id"].toString();
    EXPECT_EQ(ids, (QStringList{"platform", "s3"}));
    EXPECT_EQ(s.form.title(), "Move \u201cPhotos\u201d to the Cloud");
    // Each appearance starts on the cloud row.
    s.form.setKind("s3");
    // The kind was set to "s3" just before, so this shows that appear() really puts move mode back
    // on the cloud row and does not merely leave a start value alone.
    s.form.appear();
    EXPECT_EQ(s.form.kind(), "platform");

    // An empty object is enough of an answer for a move: the banner takes its name from the bucket
    // the sheet was given.
    s.b.h.fake.reply("migrate_bucket", Reply::ok(QJsonObject{}));
    ASSERT_TRUE(s.pressAndWait());
    EXPECT_EQ(sentParams(s.b.h.fake, "migrate_bucket"),
              (QList<QJsonValue>{QJsonObject{{"bucket", "b1"}, {"kind", "platform"}}}));
    ASSERT_TRUE(s.b.files.banner());
    EXPECT_EQ(s.b.files.banner()->text, "Moved \u201cPhotos\u201d to the cloud");
    EXPECT_FALSE(s.b.files.banner()->undo);
    // A move ends with dismiss alone. No created signal follows, since no new bucket came into
    // being, so code waiting for created would wait in vain.
    EXPECT_EQ(s.events, QStringList{"dismiss"});
}

TEST(NewBucketSheet, CreateModeKeepsLocalAndOffersThreeKinds) {
    Sheet s;
    s.form.appear();
    EXPECT_EQ(s.form.kind(), "local");
    EXPECT_EQ(s.form.title(), "New Bucket");
    QStringList shown;
    // Joining id, title and symbol into one string lets a single comparison check all three, along
    // with the order of the rows.
    for (const QVariant& k : s.form.kinds())
        shown << k.toMap()["id"].toString() + " " + k.toMap()["title"].toString() + " " + k.toMap()["symbol"].toString();
    EXPECT_EQ(shown, (QStringList{"local This Computer laptopcomputer", "platform Tambrel Cloud cloud",
                                  "s3 Own S3 externaldrive.connected.to.line.below"}));
    const std::pair<QString, QString> explanations[] = {
        {"local", "Encrypted files stay on this computer."},
        {"platform", "Encrypted files are kept by Tambrel and sync to your devices. Tambrel only ever sees ciphertext."},
        {"s3", "Any S3-compatible storage you own: AWS, Cloudflare R2, Backblaze B2, MinIO\u2026 Only ciphertext is uploaded."},
    };
    for (const auto& [kind, text] : explanations) {
        s.form.setKind(kind);
        EXPECT_EQ(s.form.explanation(), text);
        // The sheet is 600 high for "s3", where the extra fields need room, and 380 for the other
        // two kinds. The QML view tests below expect the same two heights as implicitHeight.
        EXPECT_EQ(s.form.sheetHeight(), kind == "s3" ? 600 : 380);
    }
}

// A refusal shows in red with every field kept; pressing again first
// clears it; an unreadable creation closes nothing and says nothing.
TEST(NewBucketSheet, FailuresKeepTheSheetOpen) {
  {
    Sheet s;
    s.b.h.fake.reply("create_bucket", Reply::fail("bucket name already in use"));
    s.set("name", "Photos");
    ASSERT_TRUE(s.pressAndWait());
    // The expected text comes from the harness's explained(), so this test pins which core message
    // is shown, not its exact wording.
    EXPECT_EQ(s.form.problem(), s.b.explained("bucket name already in use"));
    EXPECT_EQ(s.form.property("name").toString(), "Photos");
    EXPECT_TRUE(s.events.isEmpty());

    // The id is a number where a string is expected, so the reply succeeds but cannot be read as a
    // bucket. hold() keeps it back until release(), which gives the test time to look at the form
    // while it is busy.
    s.b.h.fake.reply("create_bucket", Reply::ok(QJsonObject{{"id", 5}}).hold());
    s.form.press();
    // No event loop runs between the press and this check, so the old problem has to be cleared
    // inside press() itself, before any reply arrives.
    EXPECT_FALSE(s.form.hasProblem());
    // Two, because the refused first attempt was also sent. The count must still be two at the
    // end, after the extra press.
    ASSERT_TRUE(Harness::settle([&] { return s.b.h.sent("create_bucket") == 2; }));
    ASSERT_TRUE(s.b.h.fake.waitHeld(1));
    EXPECT_TRUE(s.form.busy());
    // A second press while one runs sends nothing more.
    s.form.press();
    // Up to here the form has been busy without a break, so the extra press above was certain to
    // meet a running request.
    s.b.h.fake.release();
    ASSERT_TRUE(Harness::settle([&] { return !s.form.busy(); }));
    EXPECT_EQ(s.b.h.sent("create_bucket"), 2);
    EXPECT_FALSE(s.form.hasProblem());
    EXPECT_TRUE(s.events.isEmpty());
  }
  {
    Sheet m(bucket("b1", "Photos", "local"));
    m.b.h.fake.reply("migrate_bucket", Reply::fail("not signed in"));
    m.form.appear();
    ASSERT_TRUE(m.pressAndWait());
    EXPECT_EQ(m.form.problem(), m.b.explained("not signed in"));
    // The banner belongs to a finished move, so a refused one must leave none behind, and the
    // sheet has to stay open with the reason.
    EXPECT_FALSE(m.b.files.banner());
    EXPECT_TRUE(m.events.isEmpty());
  }
}

namespace {

// The scene is declared after the harness and so is destroyed first, which takes the QML sheet
// down while the model it points to still exists.
struct SheetView {
    BucketHarness b;
    std::unique_ptr<Scene> scene;
    // The migrate argument is pasted into the QML source as an expression, not passed as a value.
    // "undefined" gives create mode, and "moved" refers to the bucket put in the variant map
    // below.
    void open(const char* migrate = "undefined", QSize size = {460, 600}) {
        scene = std::make_unique<Scene>(
            QByteArray("NewBucketSheet { objectName: \"sheet\"; anchors.fill: parent; model: testModel; migrate: ") + migrate + " }", size,
            QVariantMap{{"testModel", QVariant::fromValue<QObject*>(b.h.model.get())},
                        {"moved", QVariant::fromValue(bucket("b1", "Photos", "local"))}});
        ASSERT_TRUE(scene->window) << scene->error.toStdString();
    }
    // The QML sheet makes its own form model, and this finds it under the window. It dereferences
    // the result directly, so open() must have succeeded first.
    NewBucketSheetModel& form() const { return *scene->window->findChild<NewBucketSheetModel*>(); }
    QQuickItem* find(const char* name) const { return scene->find(name); }
    bool shows(const char* name) const { return scene->shows(name); }
};

}  // namespace

TEST(NewBucketSheetView, SectionsByModeAndKind) {
    SheetView v;
    v.open();
    auto* sheet = v.scene->item("sheet");
    EXPECT_EQ(sheet->implicitHeight(), 380);
    EXPECT_TRUE(v.shows("nameSection"));
    EXPECT_TRUE(v.shows("kind_local"));
    EXPECT_FALSE(v.shows("s3Section"));
    // The button is off because no name has been typed yet; "local" needs nothing else.
    EXPECT_FALSE(v.scene->item("confirmButton")->isEnabled());
    EXPECT_EQ(v.scene->item("confirmButton")->property("text").toString(), "Create");

    v.form().setKind("s3");
    v.form().setProperty("endpoint", "https://e");
    ASSERT_TRUE(Harness::settle([&] { return v.shows("s3Section"); }));
    EXPECT_EQ(sheet->implicitHeight(), 600);
    auto* secret = v.scene->item("secretKeyField", "input");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->property("echoMode").toInt(), 2);  // TextInput.Password
    EXPECT_EQ(v.scene->item("endpointField", "input")->property("placeholderText").toString(),
              "https://<account-id>.s3.example.com");
    // Hidden again, the fields keep what was typed.
    v.scene->settle();
    QTest::qWait(20);
    // This switch goes through a click on the row, so it also tests the link from the row to the
    // model's kind, which the setKind call above bypasses.
    v.scene->click(v.find("kind_platform"));
    EXPECT_EQ(v.form().kind(), "platform");
    ASSERT_TRUE(Harness::settle([&] { return !v.shows("s3Section"); }));
    EXPECT_EQ(sheet->implicitHeight(), 380);
    EXPECT_EQ(v.form().property("endpoint").toString(), "https://e");
}

TEST(NewBucketSheetView, MoveModeSections) {
    SheetView m;
    m.open("moved");
    EXPECT_FALSE(m.shows("nameSection"));
    // The local row is not merely hidden: in move mode kinds() has no "local" entry, so no item is
    // made for it and find gives null.
    EXPECT_EQ(m.find("kind_local"), nullptr);
    EXPECT_TRUE(m.shows("kind_platform"));
    // The test never calls appear() or setKind here, so the sheet has to choose the cloud row by
    // itself when it opens.
    EXPECT_EQ(m.form().kind(), "platform");
    EXPECT_EQ(m.scene->item("sheetTitle")->property("text").toString(), "Move \u201cPhotos\u201d to the Cloud");
    EXPECT_EQ(m.scene->item("confirmButton")->property("text").toString(), "Move");
    // Enabled although no name was entered, because move mode ignores the name and "platform" has
    // no required fields.
    EXPECT_TRUE(m.scene->item("confirmButton")->isEnabled());
}

TEST(NewBucketSheetScreenshots, LightAndDark) {
    auto& appearance = Appearance::shared();
    for (const bool dark : {false, true}) {
        // The appearance is a shared object, so it has to be forced before the views below are
        // built and drawn.
        appearance.force(dark);
        const QString look = dark ? "dark" : "light";
        {
            SheetView v;
            v.open("undefined", {460, 380});
            v.form().setProperty("name", "Photos");
            v.scene->settle();
            EXPECT_EQ(tb::testing::shoot(*v.scene->window, "bucket-sheets", "new_bucket_local_" + look, {460, 380}), "");
        }
        {
            SheetView v;
            // The window takes the 600 height that the sheet wants for "s3"; the other two
            // pictures use 380. The size given to shoot matches the window each time.
            v.open("undefined", {460, 600});
            v.form().setProperty("name", "Photos");
            v.form().setKind("s3");
            v.form().setProperty("endpoint", "https://acct.r2.example.com");
            v.form().setProperty("bucketName", "family-vault");
            v.form().setProperty("accessKey", "AKIAEXAMPLE");
            v.form().setProperty("secretKey", "secret");
            v.scene->settle();
            EXPECT_EQ(tb::testing::shoot(*v.scene->window, "bucket-sheets", "new_bucket_s3_" + look, {460, 600}), "");
        }
        {
            SheetView v;
            v.open("moved", {460, 380});
            v.scene->settle();
            EXPECT_EQ(tb::testing::shoot(*v.scene->window, "bucket-sheets", "new_bucket_move_" + look, {460, 380}), "");
        }
    }
    // Takes the forced look off again. Without this, tests that run later in the same process
    // would stay dark, the last value of the loop.
    appearance.force(std::nullopt);
}

}  // namespace new_bucket_sheet_test
