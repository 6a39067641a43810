// The field row's logic: the colouring of a revealed value, the mask, and
// the copy with its "Copied" flag.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <vector>

#include "tasks.hpp"

namespace tb::app {
class Clipboard;
class Clock;
class UrlOpener;
}  // namespace tb::app

namespace tb::app::kit {

// Plain keeps the default colour; Number is drawn blue, Other orange.
enum class Tone { Plain, Number, Other };

struct Run {
    QString text;
    Tone tone;
    bool operator==(const Run&) const = default;
};

struct FieldRow {
    // One run per user-perceived character (extended grapheme cluster), by
    // the Unicode properties of its first code point: numbers, then
    // letters, then everything else.
    static std::vector<Run> colored(const QString& value);
    // Ten bullets, whatever the value, so the mask tells nothing of it.
    static QString masked(const QString& value);
};

// Copying and opening for a row: Copy puts the value on the clipboard and
// sets copied; each copy's own 1.4 s wait clears it.
class FieldActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)

public:
    static constexpr std::chrono::milliseconds copied_for{1400};

    explicit FieldActions(QObject* parent = nullptr);

    bool copied() const { return copied_; }
    Q_INVOKABLE void copy(const QString& value);
    // Says "Copied" as a copy does, for a copy made elsewhere.
    Q_INVOKABLE void noteCopied();
    Q_INVOKABLE void open(const QUrl& link);

    // What rows made from now on use; nullptr for the program's own.
    static void use(Clipboard* clipboard, Clock* clock, UrlOpener* opener);

signals:
    void copiedChanged();

private:
    QCoro::Task<> clearLater();
    void setCopied(bool copied);

    Clipboard& clipboard_;
    Clock& clock_;
    UrlOpener& opener_;
    bool copied_ = false;
};

}  // namespace tb::app::kit
