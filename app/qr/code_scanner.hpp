// Where scanned codes come from: the camera scanner, which hands over each
// newly seen text once, and the reader of a chosen kit file.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QPdfDocument;
class QThread;
class QVideoFrame;

namespace tb::app {

// The cameras the scanner may use: the system's, unless a test put in its
// own.
class Cameras {
public:
    virtual ~Cameras() = default;
    // The device node of the default camera, else of the first one; an
    // empty text for a camera without one, none without cameras.
    virtual std::optional<QString> node() const;
    // Whether this user may not open the node for reading and writing.
    virtual bool denied(const QString& node) const;
    // Starts the camera into the sink, its objects owned by owner; false
    // when no camera could be used. failed is called, on owner's thread,
    // for a camera error after the start.
    virtual bool start(QObject* owner, QVideoSink* sink, std::function<void()> failed) const;

    static const Cameras& current();
    static void use(const Cameras* cameras);
};

// The camera scanner's state and found codes. deliver() is what the camera
// calls with the text of a frame's first QR code; found() never repeats
// the text delivered just before.
class CodeScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Access access READ access NOTIFY accessChanged)

public:
    enum Access { Asking, Allowed, Denied, NoCamera };
    Q_ENUM(Access)

    explicit CodeScanner(QObject* parent = nullptr) : QObject(parent) {}
    Access access() const { return access_; }
    void setAccess(Access access);
    // Allowed, or Denied when the camera's node is there and this user may
    // not open it; each time the view comes on screen.
    Q_INVOKABLE void ask();
    Q_INVOKABLE void deliver(const QString& text);

signals:
    void accessChanged();
    void found(const QString& text);

private:
    Access access_ = Asking;
    QString last_;
    bool any_ = false;
};

class FrameAnalyser;

// The preview's camera: started into the view's sink with its frames read
// for the scanner, stopped as the view goes. A camera that cannot be used
// sets the scanner to NoCamera.
class CameraScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tb::app::CodeScanner* scanner MEMBER scanner_)
    Q_PROPERTY(QVideoSink* videoSink MEMBER sink_)

public:
    explicit CameraScanner(QObject* parent = nullptr);
    ~CameraScanner() override;
    Q_INVOKABLE bool start();
    Q_INVOKABLE void stop();

private:
    QPointer<CodeScanner> scanner_;
    QPointer<QVideoSink> sink_;
    std::unique_ptr<QObject> running_;
};

// The camera's frames read for QR codes. Frames come from a video sink on
// any thread and go to one worker thread; one that comes while the worker
// is busy is dropped, and the worker looks at no more than one frame in
// any 0.15 s. A frame's first text goes to the scanner's deliver() on the
// main thread, unless the scanner or this is gone by then.
class FrameAnalyser : public QObject {
    Q_OBJECT

public:
    // Monotonic time; a test's own clock in place of the steady clock.
    using Clock = std::function<std::chrono::nanoseconds()>;
    // The QR texts in a grey plane (pixels, width, height, stride).
    using Reader = std::function<QStringList(const uchar*, int, int, int)>;
    static constexpr std::chrono::milliseconds pace{150};

    explicit FrameAnalyser(CodeScanner* scanner, Clock clock = {}, Reader reader = {}, QObject* parent = nullptr);
    ~FrameAnalyser() override;

    // Reads the frames the sink shows from now on.
    void watch(QVideoSink* sink);
    // Safe on any thread.
    void offer(const QVideoFrame& frame);
    bool busy() const { return busy_.load(); }
    // Frames read so far.
    int analysed() const { return analysed_.load(); }

private:
    void analyse(const QVideoFrame& frame);

    QPointer<CodeScanner> scanner_;
    Clock clock_;
    Reader reader_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> worker_;
    std::atomic<bool> busy_ = false;
    std::atomic<int> analysed_ = 0;
    // Worker thread only.
    std::optional<std::chrono::nanoseconds> lastLook_;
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
