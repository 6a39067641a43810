// The files passcode state: whether a passcode record is in the keyring,
// read once on first use, and whether the media viewer is on screen.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "shared.hpp"

namespace tb::app {

class FilesLock : public QObject, public Shared<FilesLock> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasCode READ hasCode CONSTANT)
    Q_PROPERTY(bool viewing READ viewing WRITE setViewing NOTIFY viewingChanged)

public:
    // The keyring item's service; it has no account.
    static constexpr const char* service = "io.tambrel.Tambrel.files-code";

    // Reads the keyring once.
    explicit FilesLock(QObject* parent);

    bool hasCode() const { return hasCode_; }
    bool viewing() const { return viewing_; }
    // Notifies only when the value changes.
    void setViewing(bool viewing);

    // A record is JSON whose "salt" and "hash" are both standard base64
    // with padding; other keys are ignored.
    static bool recordDecodes(QByteArrayView text);

    // Kept for an unlock flow; nothing reads or writes them.
    bool unlocked = false;
    int wrongTries = 0;
    QDateTime lastTouch;
    QTimer* timer = nullptr;

signals:
    void viewingChanged();

private:
    bool hasCode_ = false;
    bool viewing_ = false;
};

}  // namespace tb::app
