// Runs a program the way the X11 cases need it: this program's event loop
// goes on meanwhile, so it can answer the program's requests (clipboard,
// focus, key grabs).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

#include "deadline.hpp"

namespace tb::testing {

struct ToolRun {
    bool hung = false;
    int exitCode = -1;
    QString out;
};

// Kills the program when it has not ended within limit.
inline ToolRun run_tool(const QString& program, const QStringList& arguments,
                        std::chrono::milliseconds limit = wait_limit) {
    QProcess tool;
    tool.start(program, arguments);
    QElapsedTimer timer;
    timer.start();
    while (tool.state() != QProcess::NotRunning && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        tool.waitForFinished(20);
    }
    ToolRun run;
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished();
        run.hung = true;
        return run;
    }
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    return run;
}

}  // namespace tb::testing
