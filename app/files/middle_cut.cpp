/*
 * Finds by bisection how many characters can be kept around an ellipsis, laying out each trial
 * text afresh to count its wrapped lines.
 */
#include "middle_cut.hpp"

#include <QTextLayout>

namespace tb::app {
namespace {

int line_count(const QString& text, const QFont& font, qreal width) {
    QString shown = text;
    // QTextLayout breaks lines at the line separator, not at '\n'.
    shown.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

// A cut position that splits no surrogate pair.
qsizetype whole(const QString& text, qsizetype at) {
    if (at > 0 && at < text.size() && text[at].isLowSurrogate()) --at;
    return at;
}

QString around(const QString& text, qsizetype keep) {
    // An odd count gives its extra character to the head: keep 5 splits into 3 and 2.
    const qsizetype head = whole(text, (keep + 1) / 2);
    const qsizetype tail = text.size() - whole(text, text.size() - keep / 2);
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

}  // namespace

QString cut_middle(const QString& text, const QFont& font, qreal width, int lines) {
    if (width <= 0 || lines < 1 || line_count(text, font, width) <= lines) return text;
    // The most characters kept that still fit.
    qsizetype low = 0, high = text.size() - 1;
    while (low < high) {
        // Rounded up so that low = mid makes progress: low 3 and high 4 try 4, where rounding down
        // would try 3 without end. If nothing fits, low ends at 0 and the ellipsis is returned
        // alone.
        const qsizetype mid = (low + high + 1) / 2;
        if (line_count(around(text, mid), font, width) <= lines) low = mid;
        else high = mid - 1;
    }
    return around(text, low);
}

}  // namespace tb::app
