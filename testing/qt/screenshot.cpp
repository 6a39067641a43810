/*
 * Turns a live Quick window into a checked PNG file. shoot() first calls settle(), which pumps the
 * event loop until the item tree is at rest, then grabs the window and refuses a picture of the
 * wrong size or of one colour. Problems come back as text, so the caller decides how to report
 * them.
 */
#include "screenshot.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtQuickTest/quicktest.h>

#include "deadline.hpp"
#include "paths.hpp"

namespace tb::testing {
namespace {

// An item without a "settled" property counts as settled, but its children are still asked.
bool settled(const QQuickItem* item) {
    QVariant value = item->property("settled");
    if (value.isValid() && !value.toBool()) return false;
    for (const QQuickItem* child : item->childItems())
        if (!settled(child)) return false;
    return true;
}

// Needs at least one pixel; shoot() compares the size with the expected one first.
bool one_colour(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) return false;
    return true;
}

}  // namespace

QString screenshot_path(const QString& suite, const QString& state) {
    return QString::fromStdString(tb::testing::build_dir() + "/screenshots/%1/%2.png").arg(suite, state);
}

bool settle(QQuickWindow& window) {
    QDeadlineTimer deadline(wait_limit);
    auto still = [&] { return !settled(window.contentItem()) || QQuickTest::qIsPolishScheduled(&window); };
    while (still() && !deadline.hasExpired()) {
        // Returns at once when no event is waiting, hence the short sleep that keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    // Asked afresh, so a window that settles in the last round passes even if the deadline has
    // expired.
    return !still();
}

QString shoot(QQuickWindow& window, const QString& suite, const QString& state, QSize expected) {
    if (!settle(window)) return QStringLiteral("%1: still moving after %2 s").arg(state).arg(wait_limit.count());
    QCoreApplication::processEvents();
    QImage image = window.grabWindow();
    if (image.size() != expected)
        return QStringLiteral("%1: %2x%3 pixels, expected %4x%5")
            .arg(state)
            .arg(image.width())
            .arg(image.height())
            .arg(expected.width())
            .arg(expected.height());
    if (one_colour(image)) return QStringLiteral("%1: the picture is one colour").arg(state);
    const QString path = screenshot_path(suite, state);
    // QImage::save() does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path)) return QStringLiteral("%1: could not write %2").arg(state, path);
    return {};
}

}  // namespace tb::testing
