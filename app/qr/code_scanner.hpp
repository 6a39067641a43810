// Where scanned codes come from: the camera scanner, which hands over each
// newly seen text once, and the reader of a chosen kit file. The camera's
// is a stand-in until the camera exists; tests script both.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QPdfDocument;

namespace tb::app {

// The camera scanner's found codes. deliver() is what the camera calls
// with the text of a frame's first QR code; found() never repeats the text
// delivered just before.
class CodeScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit CodeScanner(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE void deliver(const QString& text);

signals:
    void found(const QString& text);

private:
    QString last_;
    bool any_ = false;
};

// The candidate texts in a PDF or picture: its QR codes and the recovery
// codes in its pages' text. Runs away from the main thread, several calls
// at once if need be; it keeps no state and shows nothing.
class CodeReader {
public:
    // Pages read of a PDF, and the longer side of each page's image.
    static constexpr int pages_read = 3;
    static constexpr int page_pixels = 1800;

    virtual ~CodeReader() = default;
    // Every candidate text in the file at path: each image's QR payloads
    // in front of those found before (pages 3, 2, 1 of a PDF), then the
    // first hyphenated recovery code of each page's text in page order.
    // A file named .pdf that is no PDF is read as a picture; an unreadable
    // file gives an empty list.
    virtual QStringList read(const QString& path) const;

    // The program's, unless a test put in its own.
    static const CodeReader& current();
    static void use(const CodeReader* reader);

protected:
    // One page's image at size; tests count the calls.
    virtual QImage render(QPdfDocument& document, int page, QSize size) const;
};

}  // namespace tb::app
