// An in-memory clipboard for front-end tests: what is on it, whether it is
// marked secret, its change count, whether we own it, and other programs'
// copies of text or pictures.
#pragma once

#include <QImage>
#include <QString>

#include "clipboard.hpp"

namespace tb::testing {

class FakeClipboardLayer final : public app::ClipboardLayer {
public:
    using app::ClipboardLayer::ClipboardLayer;
    void write(const QString& text) override { set(text, true, true); }
    void clear() override { set(QString(), false, false); }
    qint64 changeCount() const override { return count_; }
    bool owned() const override { return owned_; }

    // Another program copies text: the count goes up and we lose ownership.
    void foreignCopy(const QString& text) { set(text, false, false); }

    // Ownership lost with no change seen.
    void setOwned(bool owned) { owned_ = owned; }

    // Another program copies a picture.
    void foreignImage(const QImage& image) {
        set(QString(), false, false);
        image_ = image;
    }
    QImage image() const override { return image_; }

    const QString& text() const { return text_; }
    bool secretHint() const { return hint_; }

private:
    void set(const QString& text, bool hint, bool owned) {
        text_ = text;
        image_ = QImage();
        hint_ = hint;
        owned_ = owned;
        ++count_;
    }
    QString text_;
    QImage image_;
    bool hint_ = false;
    bool owned_ = false;
    qint64 count_ = 0;
};

}  // namespace tb::testing
