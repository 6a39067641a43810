// The front end's test program: one QApplication for every test.
#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "offline_fetcher.hpp"
#include "qt_testing.hpp"
#include "site_icons.hpp"
#include "startup.hpp"

// Every room's QML module.
#include "room_plugins.hpp"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tb::testing::QtTestEnvironment environment;
    QApplication app(argc, argv);
    tb::app::prepare_application();
    tb::app::serve_model_parts();
    tb::testing::prepare_qt_application();
    tb::app::SiteIcons::shared().setFetcher(std::make_shared<tb::testing::OfflineFetcher>());
    return RUN_ALL_TESTS();
}
