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

// The QR payloads zbarimg reads in the picture file, one a line, sorted;
// zbarimg is the readers' independent second.
inline QStringList zbar_read(const QString& path) {
    const ToolRun run = run_tool(QStringLiteral("zbarimg"), {"--raw", "-q", "-Sdisable", "-Sqrcode.enable", path});
    QStringList texts = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    texts.sort();
    return texts;
}

// The bytes of the one QR code in the picture file as UTF-8, as zbarimg
// reads them without guessing their encoding.
inline QString zbar_read_one(const QString& path) {
    return run_tool(QStringLiteral("zbarimg"), {"--raw", "-q", "-Sdisable", "-Sqrcode.enable", "-Sbinary", path}).out;
}

}  // namespace tb::testing
