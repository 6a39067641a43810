// Two-factor setup codes read from a QR code: the payloads of a picture,
// their check by the core, the display form of a code, the capture of one
// screen, and the scan behind the editor's scan button. Main thread only.
#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

namespace tb::app {

class ClipboardLayer;

// A found setup link as the core rewrote it with its grouped code, or one
// message.
struct TotpScanOutcome {
    struct Found {
        QString uri, code;
        bool operator==(const Found&) const = default;
    };
    std::optional<Found> found;
    QString problem;
};

namespace TotpQR {

QString counterBasedMessage();
QString incompleteLinkMessage();
QString exportMessage();
QString notSetupCodeMessage();
QString noCodeInWindowMessage();
QString couldNotLookMessage();

// Every QR payload in the picture, in the reader's order.
QStringList payloads(const QImage& image);
// Whether some trimmed payload starts with "otpauth", in any letter case.
bool mentionsSetup(const QStringList& payloads);
// The outcome of the payloads; none is the message for an empty list. Sends
// at most one "totp_parse".
QCoro::Task<TotpScanOutcome> check(QStringList payloads, QString none);
// "123456" → "123 456"; below 6 characters unchanged.
QString grouped(const QString& code);

}  // namespace TotpQR

// One picked screen's picture: through the desktop portal's screenshot
// dialog, else on X11 through a list of the screens. One pick waits at a
// time; a second answers cancelled at once.
class ScreenQRScanner : public QObject {
    Q_OBJECT

public:
    enum class Status { Image, Cancelled, Failed };
    struct Result {
        Status status = Status::Failed;
        QImage image;
    };

    // bus: the QtDBus connection name the portal is asked on; empty for the
    // session bus.
    explicit ScreenQRScanner(QObject* parent = nullptr, QString bus = {});
    virtual QCoro::Task<Result> pick();

    // The X11 picker, while it is up: each screen as "name (w × h)".
    bool choosing() const { return choosing_; }
    QStringList screens() const;
    // A screen's index, or -1 for Cancel.
    void choose(int index);

    // The program's, unless a test put in its own (an empty maker puts the
    // program's back).
    static ScreenQRScanner* make(QObject* parent);
    static void use(std::function<ScreenQRScanner*(QObject*)> maker);

signals:
    void choosingChanged();
    void chosen(int index);

private:
    QCoro::Task<Result> viaPortal();
    QCoro::Task<Result> viaScreens();
    bool portalPresent() const;

    QString bus_;
    bool waiting_ = false;
    bool choosing_ = false;
};

// Reads a file:// URI's regular file as a picture and deletes it; nothing
// else is touched. A null image when the URI is no such file or no picture.
QImage take_captured_file(const QString& uri);

// The scan button's state: the last found code (undefined until one is
// found), the message of the alert (empty when none) and whether a scan
// runs.
class TotpScan : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant code READ code NOTIFY codeChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool choosing READ choosing NOTIFY choosingChanged)
    Q_PROPERTY(QStringList screens READ screens NOTIFY choosingChanged)

public:
    explicit TotpScan(QObject* parent = nullptr);
    TotpScan(ClipboardLayer& clipboard, ScreenQRScanner& screen, QObject* parent);
    ~TotpScan() override;

    QVariant code() const { return code_ ? QVariant(*code_) : QVariant(); }
    QString problem() const { return problem_; }
    bool busy() const { return busy_; }
    bool choosing() const;
    QStringList screens() const;

    Q_INVOKABLE void scan();
    // The alert was closed.
    Q_INVOKABLE void dismiss();
    // The X11 picker's answer: a screen's index, or -1.
    Q_INVOKABLE void choose(int index);

    // Tests put in their own clipboard for the scans of QML-made buttons.
    static void useClipboard(ClipboardLayer* clipboard);

signals:
    void codeChanged();
    void problemChanged();
    void busyChanged();
    void choosingChanged();
    void found(const QString& uri);

private:
    QCoro::Task<> run();
    void finish(const TotpScanOutcome& outcome);
    void setBusy(bool busy);
    void setProblem(const QString& problem);

    ClipboardLayer* clipboard_;
    ScreenQRScanner* screen_;
    std::optional<QString> code_;
    QString problem_;
    bool busy_ = false;
};

}  // namespace tb::app
