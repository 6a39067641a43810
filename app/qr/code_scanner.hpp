// Where scanned codes come from: the camera scanner, which hands over each
// newly seen text once, and the reader of a chosen kit file. Both are
// stand-ins until the camera and the file reader exist; tests script them.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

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
// codes in its pages' text. Runs away from the main thread.
class CodeReader {
public:
    virtual ~CodeReader() = default;
    // Every candidate text in the file at path; an unreadable file gives
    // an empty list.
    virtual QStringList read(const QString& path) const = 0;

    // The program's, unless a test put in its own.
    static const CodeReader& current();
    static void use(const CodeReader* reader);
};

}  // namespace tb::app
