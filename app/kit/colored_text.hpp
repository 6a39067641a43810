// A revealed value drawn from its coloured runs through QTextLayout: the
// text is laid out as it is, so no character of it is read as markup.
#pragma once

#include <QColor>
#include <QFont>
#include <QQuickPaintedItem>
#include <QTextLayout>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace tb::app::kit {

class ColoredText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font MEMBER font_ NOTIFY styleChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY styleChanged)
    Q_PROPERTY(QColor numberColor MEMBER number_color_ NOTIFY styleChanged)
    Q_PROPERTY(QColor otherColor MEMBER other_color_ NOTIFY styleChanged)

public:
    explicit ColoredText(QQuickItem* parent = nullptr);
    ~ColoredText() override;

    QString text() const { return text_; }
    void setText(const QString& text);
    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void styleChanged();

protected:
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void relayout();

    QString text_;
    QFont font_;
    QColor color_ = Qt::black;
    QColor number_color_ = Qt::blue;
    QColor other_color_ = QColor(255, 149, 0);
    std::unique_ptr<QTextLayout> layout_;
};

}  // namespace tb::app::kit
