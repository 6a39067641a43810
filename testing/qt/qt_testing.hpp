// The setting every Qt test program runs in, and running a test in a
// process of its own.
#pragma once

#include <QString>
#include <filesystem>

#include "testing.hpp"

namespace tb::testing {

// Before the QApplication: the offscreen platform unless one is named,
// pixel ratio 1, and the XDG folders in a temporary folder removed with
// this object.
class QtTestEnvironment {
public:
    QtTestEnvironment();
    ~QtTestEnvironment();
    QtTestEnvironment(const QtTestEnvironment&) = delete;
    QtTestEnvironment& operator=(const QtTestEnvironment&) = delete;
    const std::filesystem::path& root() const { return root_.path(); }

private:
    TempDir root_;
};

// After the QApplication: the software scene graph, DejaVu Sans, en_US.
void prepare_qt_application();

// Points XDG_DATA_HOME at a fresh folder for the life of the object.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const std::filesystem::path& dir);
    ~ScopedDataHome();
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    QByteArray previous_;
};

// The real core can be started once per process. The first test that needs
// it runs here; later ones run again in a child process of this program,
// and this returns true in the parent, which then only reports the child.
bool ran_in_child_process();

// Where such a child runs: beside this process, or under "unshare -rn" in
// a network of its own whose only interface is "lo", which the child
// brings up before the test runs. The isolated form always starts a child.
enum class ChildNetwork { Shared, LoopbackOnly };
bool ran_in_child_process(ChildNetwork network);
// Whether this user may start a child in a network of its own; false where
// the kernel forbids user namespaces.
bool can_isolate_network();

}  // namespace tb::testing
