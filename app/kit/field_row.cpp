#include "field_row.hpp"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <unicode/uchar.h>

#include "clipboard.hpp"
#include "clock.hpp"
#include "url_opener.hpp"

namespace tb::app::kit {
namespace {

Tone tone_of(char32_t c) {
    if (u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE) return Tone::Number;
    if (u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)) return Tone::Plain;
    return Tone::Other;
}

char32_t first_code_point(QStringView cluster) {
    if (cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        return QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return cluster[0].unicode();
}

struct Services {
    Clipboard* clipboard = nullptr;
    Clock* clock = nullptr;
    UrlOpener* opener = nullptr;
};

Services& services() {
    static Services s;
    return s;
}

}  // namespace

std::vector<Run> FieldRow::colored(const QString& value) {
    std::vector<Run> runs;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        const QStringView cluster = QStringView(value).mid(start, end - start);
        if (!cluster.isEmpty()) runs.push_back({cluster.toString(), tone_of(first_code_point(cluster))});
        start = end;
    }
    return runs;
}

QString FieldRow::masked(const QString&) { return QString(10, QChar(0x2022)); }

FieldActions::FieldActions(QObject* parent)
    : QObject(parent),
      clipboard_(services().clipboard ? *services().clipboard : Clipboard::shared()),
      clock_(services().clock ? *services().clock : Clock::system()),
      opener_(services().opener ? *services().opener : UrlOpener::system()) {}

void FieldActions::use(Clipboard* clipboard, Clock* clock, UrlOpener* opener) {
    services() = {clipboard, clock, opener};
}

void FieldActions::copy(const QString& value) {
    clipboard_.copy(value);
    noteCopied();
}

void FieldActions::noteCopied() {
    setCopied(true);
    clearLater();
}

void FieldActions::open(const QUrl& link) { opener_.openUrl(link); }

QCoro::Task<> FieldActions::clearLater() {
    QPointer self(this);
    co_await clock_.sleep(copied_for);
    if (self) self->setCopied(false);
}

void FieldActions::setCopied(bool copied) {
    if (copied_ == copied) return;
    copied_ = copied;
    emit copiedChanged();
}

}  // namespace tb::app::kit
