// ByteCount::format for QML, as the singleton ByteCount.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "dates.hpp"

namespace tb::app {

class ByteCountText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ByteCount)
    QML_SINGLETON

public:
    explicit ByteCountText(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QString format(qint64 bytes) { return ByteCount::format(bytes); }
};

}  // namespace tb::app
