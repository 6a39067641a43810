// Runs a program the way the X11 cases need it: this program's event loop
// goes on meanwhile, so it can answer the program's requests (clipboard,
// focus, key grabs).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tb::testing {

struct ToolRun {
    bool hung = false;
    int exitCode = -1;
    QString out;
};

// Kills the program after 10 s.
inline ToolRun run_tool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    QElapsedTimer timer;
    timer.start();
    while (tool.state() != QProcess::NotRunning && timer.elapsed() < 10000) {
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
