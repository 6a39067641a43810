// The one maker of the program's QML windows and views: files that do not
// load, or load as something else, give no window and a message, never a
// crash; the program's own windows load on its engines.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

#include "model_harness.hpp"
#include "password_prompt.hpp"
#include "qml_windows.hpp"
#include "quick_search.hpp"

namespace qml_windows_test {

using tb::app::create_view;
using tb::app::create_window;
using tb::app::make_engine;

// The failure boxes on screen, closed as they are read.
QStringList take_failure_boxes() {
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible()) continue;
        texts << box->text();
        box->close();
    }
    return texts;
}

class QmlWindows : public ::testing::Test {
protected:
    QUrl file(const char* name, const char* text) {
        QFile out(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return QUrl::fromLocalFile(out.fileName());
    }
    void TearDown() override { take_failure_boxes(); }

    QTemporaryDir dir;
};

TEST_F(QmlWindows, FilesThatGiveNoWindowAreReportedNotCreated) {
    struct Case {
        const char* name;
        const char* text;
        const char* why;  // in the message
    };
    const Case cases[] = {
        {"Unknown.qml", "import QtQuick\nimport NoSuchModule\nWindow {}\n", "NoSuchModule"},
        {"NotAType.qml", "import QtQuick\nWindow { NoSuchThing {} }\n", "NoSuchThing is not a type"},
        {"Broken.qml", "import QtQuick\nWindow {\n", "Broken.qml"},
        {"Item.qml", "import QtQuick\nItem {}\n", "Item.qml is not a window"},
        {"Missing.qml", nullptr, "Missing.qml"},
    };
    const auto engine = make_engine();
    for (const Case& c : cases) {
        const QUrl url = c.text ? file(c.name, c.text) : QUrl::fromLocalFile(dir.filePath(QLatin1String(c.name)));
        EXPECT_EQ(create_window(*engine, url, {}), nullptr) << c.name;
        const QStringList boxes = take_failure_boxes();
        ASSERT_EQ(boxes.size(), 1) << c.name;
        EXPECT_TRUE(boxes[0].startsWith("The window could not be shown: ")) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QLatin1String(c.why))) << boxes[0].toStdString();
    }
}

TEST_F(QmlWindows, AViewThatDoesNotLoadIsReportedAndGone) {
    bool set_up = false;
    QQuickView* view = create_view(file("View.qml", "import QtQuick\nItem { NoSuchThing {} }\n"), {},
                                   [&](QQuickView&) { set_up = true; });
    EXPECT_EQ(view, nullptr);
    EXPECT_TRUE(set_up);
    const QStringList boxes = take_failure_boxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("NoSuchThing is not a type")) << boxes[0].toStdString();
}

// The program's engines find both modules wherever the program lives: the
// password window and the quick-search panel come up with a real size.
TEST_F(QmlWindows, TheProgramsOwnWindowsLoad) {
    const auto engine = make_engine();
    // The modules' build folder sits beside the test program, not beside
    // the program: as there, only the engine's own paths may find them.
    QStringList paths = engine->importPathList();
    paths.removeAll(QCoreApplication::applicationDirPath());
    engine->setImportPathList(paths);
    auto* prompt = new tb::app::PasswordPrompt("unlock your Tambrel vault", [](const QByteArray&) { return false; }, nullptr);
    std::unique_ptr<QQuickWindow> window(create_window(*engine, QUrl("qrc:/Tambrel/Desktop/PasswordWindow.qml"),
                                                       {{"prompt", QVariant::fromValue(prompt)}}));
    ASSERT_NE(window, nullptr);
    EXPECT_GT(window->width(), 0);
    EXPECT_GT(window->height(), 0);
    window.reset();
    delete prompt;

    tb::testing::Harness h;
    tb::app::QuickSearch search(nullptr);
    std::unique_ptr<QWindow> panel(tb::app::QuickSearch::makeView(search, *h.model));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(tb::app::QuickSearch::width, tb::app::QuickSearch::height));
    EXPECT_TRUE(take_failure_boxes().isEmpty());
}

}  // namespace qml_windows_test
