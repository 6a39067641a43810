/*
 * Clipboard notes the layer's change count after its own write and later clears only if that count
 * still stands and the program still owns the clipboard. The Qt layer keeps the count from
 * QClipboard's change signal.
 */
#include "clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include "clock.hpp"

namespace tb::app {

QtClipboardLayer::QtClipboardLayer(QObject* parent) : ClipboardLayer(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++count_; });
}

void QtClipboardLayer::write(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
}

void QtClipboardLayer::clear() { QGuiApplication::clipboard()->clear(); }

bool QtClipboardLayer::owned() const { return QGuiApplication::clipboard()->ownsClipboard(); }

QImage QtClipboardLayer::image() const { return QGuiApplication::clipboard()->image(); }

// The layer starts without a parent because this object is not constructed yet; the body adopts
// it, so both are freed together.
Clipboard::Clipboard(QObject* parent)
    : Clipboard(*new QtClipboardLayer(nullptr), Clock::system(), parent) {
    layer_.setParent(this);
}

Clipboard::Clipboard(ClipboardLayer& layer, Clock& clock, QObject* parent)
    : QObject(parent), layer_(layer), clock_(clock) {}

void Clipboard::copy(const QString& text) {
    layer_.write(text);
    change_ = layer_.changeCount();
    clearLater(timer_.next());
}

void Clipboard::clearIfOurs() {
    // With 5 noted, a count of 6 means something was copied since, and it stays.
    if (change_ >= 0 && layer_.changeCount() == change_ && layer_.owned()) layer_.clear();
    change_ = -1;
}

QCoro::Task<> Clipboard::clearLater(quint64 generation) {
    // This object may be destroyed during the sleep, so the guard is tested before timer_ is read.
    QPointer self(this);
    co_await clock_.sleep(clear_delay);
    if (self && self->timer_.current(generation)) self->clearIfOurs();
}

}  // namespace tb::app
