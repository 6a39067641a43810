// The front end's test program: one QApplication for every test.
#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

#include "qt_testing.hpp"
#include "startup.hpp"

Q_IMPORT_QML_PLUGIN(TambrelPlugin)
Q_IMPORT_QML_PLUGIN(Tambrel_KitPlugin)

// Leaks inside fontconfig, Mesa and glib (a block of its own start-up that
// gst_init leaves unreferenced), PulseAudio and GStreamer's Vulkan device
// provider (Qt Multimedia's device lists; its error text as the fast
// unwinder sees it stops at libc's vasprintf) are theirs; the project's
// code is never suppressed. Built in, so every way of running the program
// has them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n"
           "leak:libgstvulkan\n"
           "leak:__vasprintf_internal\n";
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tb::testing::QtTestEnvironment environment;
    QApplication app(argc, argv);
    tb::app::prepare_application();
    tb::testing::prepare_qt_application();
    return RUN_ALL_TESTS();
}
