// Pictures of views: grabbed from the software scene graph offscreen, once
// every animation has settled, into <build>/screenshots/<suite>/<state>.png.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QQuickWindow;

namespace tb::testing {

// Waits until no item of the window reports settled false and no layout is
// pending; false when that has not come within wait_limit.
bool settle(QQuickWindow& window);

// Settles the window, grabs it, and saves it when it has the expected size
// in pixels and more than one colour. Returns the problem, or an empty text.
QString shoot(QQuickWindow& window, const QString& suite, const QString& state, QSize expected);

// Where shoot() writes.
QString screenshot_path(const QString& suite, const QString& state);

}  // namespace tb::testing
