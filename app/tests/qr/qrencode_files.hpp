// Setup codes made apart from the front end's codec: qrencode's PNGs at
// level M with a quiet zone, for the scan tests.
#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tool_run.hpp"

namespace tb::testing {

inline QString qrencode_png(const QTemporaryDir& dir, const QString& name, const QString& text) {
    const QString path = dir.filePath(name + ".png");
    const auto run = run_tool("qrencode", {"-o", path, "-l", "M", "-s", "6", "-m", "4", "--", text});
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << "qrencode is missing? run scripts/deps";
    return path;
}

inline QImage qrencode_image(const QTemporaryDir& dir, const QString& name, const QString& text) {
    return QImage(qrencode_png(dir, name, text));
}

}  // namespace tb::testing
