#include "screenshot.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include "paths.hpp"

namespace tb::testing {
namespace {

bool settled(const QQuickItem* item) {
    QVariant value = item->property("settled");
    if (value.isValid() && !value.toBool()) return false;
    for (const QQuickItem* child : item->childItems())
        if (!settled(child)) return false;
    return true;
}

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

QString shoot(QQuickWindow& window, const QString& suite, const QString& state, QSize expected) {
    QDeadlineTimer deadline(5000);
    while (!settled(window.contentItem()) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    if (!settled(window.contentItem())) return QStringLiteral("%1: still animating after 5 s").arg(state);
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
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path)) return QStringLiteral("%1: could not write %2").arg(state, path);
    return {};
}

}  // namespace tb::testing
