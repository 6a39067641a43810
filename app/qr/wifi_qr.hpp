// The Wi-Fi join code of a network item: its payload text, and a painted
// item that draws any text's QR modules.
#pragma once

#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "qr_codec.hpp"
#include "records.hpp"

namespace tb::app {

// The payload of a network's join code, in QML as the singleton WifiQR.
class WifiQR : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "WIFI:T:<type>;S:<name>;P:<password>;H:<hidden>;;", without the P
    // field for an open network.
    static QString payload(const QString& ssid, const QString& password, const QString& security, bool hidden);
    // A backslash before each of \ ; , : " standing as a character alone.
    static QString escape(const QString& text);
    // The code's picture at 12 × 12 pixels a module; null when none fits.
    static QImage image(const QString& text) { return QrCodec::image(text); }

    // The payload of the item as stored.
    Q_INVOKABLE QString forEntry(const tb::app::Entry& entry);
};

// The modules of text's QR code, black on white, drawn without smoothing
// and as large as fits the item; nothing when the text fits no code.
class QrCode : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)

public:
    explicit QrCode(QQuickItem* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    // Modules a side; 0 when there is no code.
    int modules() const { return matrix_ ? matrix_->size : 0; }
    void paint(QPainter* painter) override;

signals:
    void textChanged();

private:
    QString text_;
    std::optional<QrCodec::Matrix> matrix_;
};

}  // namespace tb::app
