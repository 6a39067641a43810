#include "colored_text.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "field_row.hpp"

namespace tb::app::kit {

ColoredText::ColoredText(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &ColoredText::styleChanged, this, &ColoredText::relayout);
}

ColoredText::~ColoredText() = default;

void ColoredText::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    relayout();
    emit textChanged();
}

void ColoredText::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickPaintedItem::geometryChange(now, before);
    if (now.width() != before.width()) relayout();
}

void ColoredText::relayout() {
    QList<QTextLayout::FormatRange> formats;
    qsizetype at = 0;
    for (const Run& run : FieldRow::colored(text_)) {
        QTextCharFormat format;
        format.setForeground(run.tone == Tone::Number  ? number_color_
                             : run.tone == Tone::Other ? other_color_
                                                       : color_);
        formats.append({int(at), int(run.text.size()), format});
        at += run.text.size();
    }
    layout_ = std::make_unique<QTextLayout>(text_, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->setFormats(formats);
    const qreal natural = std::ceil(QFontMetricsF(font_).horizontalAdvance(text_));
    const qreal line_width = width() > 0 ? width() : natural;
    qreal y = 0;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_->endLayout();
    setImplicitWidth(natural);
    setImplicitHeight(std::ceil(std::max(y, QFontMetricsF(font_).height())));
    update();
}

void ColoredText::paint(QPainter* painter) {
    if (layout_) layout_->draw(painter, QPointF(0, 0));
}

}  // namespace tb::app::kit
