// The kit's text styles on the desktop's general font, and its fixed font,
// as the QML singleton TextStyle. Sizes are the kit's own.
#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

class TextStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QFont general READ general CONSTANT)
    Q_PROPERTY(QFont fixed READ fixed CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont callout READ callout CONSTANT)
    Q_PROPERTY(QFont caption READ caption CONSTANT)
    Q_PROPERTY(QFont caption2 READ caption2 CONSTANT)
    Q_PROPERTY(QFont title READ title CONSTANT)
    Q_PROPERTY(QFont title2 READ title2 CONSTANT)
    Q_PROPERTY(QFont title3 READ title3 CONSTANT)
    Q_PROPERTY(QFont headline READ headline CONSTANT)
    // The body size in the fixed font.
    Q_PROPERTY(QFont monoBody READ monoBody CONSTANT)

public:
    explicit TextStyle(QObject* parent = nullptr);

    QFont general() const;
    QFont fixed() const;
    QFont body() const { return sized(general(), 13); }
    QFont callout() const { return sized(general(), 12); }
    QFont caption() const { return sized(general(), 11); }
    QFont caption2() const { return sized(general(), 10); }
    QFont title() const { return sized(general(), 22); }
    QFont title2() const { return sized(general(), 17); }
    QFont title3() const { return sized(general(), 15); }
    QFont headline() const { return sized(general(), 13, QFont::DemiBold); }
    QFont monoBody() const { return sized(fixed(), 13); }

    static QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal);
};

}  // namespace tb::app::kit
