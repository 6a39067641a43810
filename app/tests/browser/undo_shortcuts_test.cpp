// The Ctrl+Z arbiter: the newest registered banner takes the undo, a
// removed or destroyed one leaves, and with none nothing is undone.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

#include "undo_shortcuts.hpp"

namespace undo_shortcuts_test {

using tb::app::UndoShortcuts;

namespace {

// Counts its undos. The function must be invokable, because the arbiter takes plain QObjects and
// has to reach undo() through the meta-object system, as with a QML banner. Q_OBJECT in a source
// file also needs the moc include at the end.
class Banner : public QObject {
    Q_OBJECT
public:
    int undone = 0;
    Q_INVOKABLE void undo() { ++undone; }
};

}  // namespace

TEST(UndoShortcuts, TheNewestRegisteredBannerTakesTheUndo) {
    // A separate arbiter instead of the shared one, so no registration leaks between tests. The
    // banners are declared after it and destroyed before it, while it still exists.
    UndoShortcuts shortcuts(nullptr);
    Banner item, files;
    shortcuts.add(&item);
    shortcuts.add(&files);
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(files.undone, 1);
    EXPECT_EQ(item.undone, 0);
    // Registered again (a newer offer of the same banner): newest again.
    shortcuts.add(&item);
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(item.undone, 1);
    EXPECT_EQ(files.undone, 1);
    // A null banner is ignored and does not hide the newest real one.
    shortcuts.add(nullptr);
    EXPECT_TRUE(shortcuts.trigger());
    // The count reaches 2 because triggering does not unregister a banner; it stays until it is
    // removed or destroyed.
    EXPECT_EQ(item.undone, 2);
}

TEST(UndoShortcuts, ARemovedBannerLeavesAndTheOneBeforeTakesOver) {
    UndoShortcuts shortcuts(nullptr);
    QSignalSpy changed(&shortcuts, &UndoShortcuts::activeChanged);
    Banner item, files, stranger;
    EXPECT_FALSE(shortcuts.active());
    shortcuts.add(&item);
    shortcuts.add(&files);
    EXPECT_TRUE(shortcuts.active());
    // Two banners but one signal: it reports the change between none and some, not each
    // registration.
    EXPECT_EQ(changed.count(), 1);
    shortcuts.remove(&files);
    // Removing a banner that was not added, or null, changes nothing and sends no signal.
    shortcuts.remove(&stranger);
    shortcuts.remove(nullptr);
    EXPECT_TRUE(shortcuts.active());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(item.undone, 1);
    EXPECT_EQ(files.undone, 0);
    shortcuts.remove(&item);
    EXPECT_FALSE(shortcuts.active());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(shortcuts.trigger());
    EXPECT_EQ(item.undone, 1);
    // Removed twice: nothing more happens.
    shortcuts.remove(&item);
    EXPECT_EQ(changed.count(), 2);
}

TEST(UndoShortcuts, ADestroyedBannerLeavesByItself) {
    UndoShortcuts shortcuts(nullptr);
    QSignalSpy changed(&shortcuts, &UndoShortcuts::activeChanged);
    Banner item;
    auto files = std::make_unique<Banner>();
    shortcuts.add(&item);
    shortcuts.add(files.get());
    // Destroyed without remove(). The trigger below must reach the older banner and not the dead
    // pointer.
    files.reset();
    EXPECT_TRUE(shortcuts.active());
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(item.undone, 1);

    auto last = std::make_unique<Banner>();
    shortcuts.remove(&item);
    shortcuts.add(last.get());
    ASSERT_TRUE(shortcuts.active());
    // Counted from here, since the steps above have already sent signals of their own.
    const auto before = changed.count();
    last.reset();
    // Gone at once, not only at the next trigger.
    EXPECT_FALSE(shortcuts.active());
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_FALSE(shortcuts.trigger());
}

TEST(UndoShortcuts, WithNoBannerNothingIsUndone) {
    UndoShortcuts shortcuts(nullptr);
    QSignalSpy changed(&shortcuts, &UndoShortcuts::activeChanged);
    EXPECT_FALSE(shortcuts.trigger());
    EXPECT_FALSE(shortcuts.active());
    // A trigger with nothing registered is no change of state, so no signal goes out.
    EXPECT_EQ(changed.count(), 0);
}

TEST(UndoShortcuts, AQmlBannersUndoFunctionIsCalled) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject { property int undone: 0; function undo() { undone++ } }", QUrl());
    // The caller owns the created object, hence the unique_ptr. It is null when the QML does not
    // compile, and the check below then prints the reason.
    std::unique_ptr<QObject> banner(component.create());
    ASSERT_TRUE(banner) << component.errorString().toStdString();
    UndoShortcuts shortcuts(nullptr);
    shortcuts.add(banner.get());
    EXPECT_TRUE(shortcuts.trigger());
    EXPECT_EQ(banner->property("undone").toInt(), 1);
    // A QML banner leaves on destruction in the same way as a C++ one.
    banner.reset();
    EXPECT_FALSE(shortcuts.active());
}

}  // namespace undo_shortcuts_test

#include "undo_shortcuts_test.moc"
