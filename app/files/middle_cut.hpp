// Texts cut in the middle to a number of wrapped lines: QML's Text elides
// a text of several lines only at its end.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "shared.hpp"

namespace tb::app {

// text as it is when it fits in lines lines of that width, else its
// beginning and end around "…", as much of both as fits. Line breaks in
// the text count as lines.
QString cut_middle(const QString& text, const QFont& font, qreal width, int lines);

class MiddleCut : public QObject, public Shared<MiddleCut> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit MiddleCut(QObject* parent) : QObject(parent) {}
    Q_INVOKABLE QString cut(const QString& text, const QFont& font, qreal width, int lines) const {
        return cut_middle(text, font, width, lines);
    }
};

}  // namespace tb::app
