// Copying a secret: the text goes on the clipboard marked so clipboard
// managers skip it, and comes off again after 90 seconds unless something
// else was copied since.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <chrono>

#include "shared.hpp"
#include "tasks.hpp"

namespace tb::app {

class Clock;

// The system clipboard as the copy needs it. X11 and Wayland have no change
// count, so layers count the changes they see.
class ClipboardLayer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // Puts the text, marked as a secret, on the clipboard.
    virtual void write(const QString& text) = 0;
    virtual void clear() = 0;
    // Goes up with every change of the clipboard's content.
    virtual qint64 changeCount() const = 0;
    // Whether this program still holds the clipboard.
    virtual bool owned() const = 0;
    // The clipboard's picture; a null image when it holds none.
    virtual QImage image() const = 0;
};

// Over QClipboard: the text plus "x-kde-passwordManagerHint" = "secret".
class QtClipboardLayer final : public ClipboardLayer {
    Q_OBJECT

public:
    explicit QtClipboardLayer(QObject* parent);
    void write(const QString& text) override;
    void clear() override;
    qint64 changeCount() const override { return count_; }
    bool owned() const override;
    QImage image() const override;

private:
    qint64 count_ = 0;
};

class Clipboard : public QObject, public Shared<Clipboard> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static constexpr std::chrono::seconds clear_delay{90};

    explicit Clipboard(QObject* parent);
    Clipboard(ClipboardLayer& layer, Clock& clock, QObject* parent);

    Q_INVOKABLE void copy(const QString& text);
    // Clears the clipboard when it still holds our last copy; forgets that
    // copy either way. Locking runs it too.
    void clearIfOurs();
    // The layer's change count right after our last copy; -1 when there is
    // nothing of ours to clear.
    qint64 change() const { return change_; }

private:
    QCoro::Task<> clearLater(quint64 generation);

    ClipboardLayer& layer_;
    Clock& clock_;
    qint64 change_ = -1;
    // A newer copy makes the older timer stale.
    Generation timer_;
};

}  // namespace tb::app
