/*
 * Turns the model's entries and passkeys into the rows of the list and the headings above them.
 * The entries go through section, chip and search and are then put in order; the result is cut
 * into groups wherever the heading changes, so grouping relies on the order it is given. The
 * functions keep no state between calls, and the current day is passed in, which lets the caller
 * decide when headings are out of date.
 */
#include "browser_rows.hpp"

#include <QCoreApplication>
#include <QHash>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "app_model.hpp"
#include "dates.hpp"
#include "icu_text.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

QString tr(const char* text, const char* comment = nullptr) {
    return QCoreApplication::translate("BrowserView", text, comment);
}

// For an empty text the finder gives -1, and the text itself is returned.
QString first_grapheme(const QString& s) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? s.left(end) : s;
}

// Empty when the name is blank or does not begin with a letter; callers then use "#". "élan" gives
// "É" and "7 keys" gives nothing.
QString title_heading(const Entry& entry) {
    const QString first = first_grapheme(text::trimBlank(entry.raw().value(QStringLiteral("name")).toString()));
    if (first.isEmpty()) return {};
    icu::UnicodeString upper = to_icu(first);
    // The root locale keeps headings the same in every language setting; Turkish rules would turn
    // "i" into a dotted capital. One letter may become two, as "ß" becomes "SS".
    upper.toUpper(icu::Locale::getRoot());
    if (upper.isEmpty() || !u_hasBinaryProperty(upper.char32At(0), UCHAR_ALPHABETIC)) return {};
    return from_icu(upper);
}

// Month headings by year and month, for one pass over the rows.
class EditedHeadings {
public:
    explicit EditedHeadings(QDate today) : today_(today) {}
    QString of(const std::optional<QDateTime>& time) {
        if (!time || !time->isValid()) return tr("Earlier");
        const QDate day = DateStyles::localDay(*time);
        if (day == today_) return tr("Today");
        if (day.isValid() && day.addDays(1) == today_) return tr("Yesterday");
        // Months run from 1 to 12, so no two share a number: December 2023 is 2023 * 12 + 12 =
        // 24288 and January 2024 is 24289.
        const int month = day.year() * 12 + day.month();
        auto found = months_.constFind(month);
        if (found == months_.constEnd()) found = months_.insert(month, DateStyles::monthYear(*time));
        return *found;
    }

private:
    QDate today_;
    QHash<int, QString> months_;
};

QString hash_heading() {
    return tr("#", "List group heading for items whose title does not start with a letter");
}

}  // namespace

// No stored value compares unequal to the text and so gives title.
SortOrder sort_order(const std::optional<QString>& stored) {
    return stored == QStringLiteral("edited") ? SortOrder::edited : SortOrder::title;
}

QString sort_order_text(SortOrder order) {
    return order == SortOrder::edited ? QStringLiteral("edited") : QStringLiteral("title");
}

namespace rows {

bool showsItems(const SidebarItem& section) {
    using Case = SidebarItem::Case;
    switch (section.kind) {
        case Case::trash:
        case Case::passwordHealth:
        case Case::files:
        case Case::bucket: return false;
        // A section kind not named above counts as listing items.
        default: return true;
    }
}

QList<Entry> shown(const AppModel& model, const SidebarItem& section, const kit::ItemFilter& filter,
                   const QString& search, SortOrder order) {
    // In title order nothing is sorted here: the rows keep the order in which the filter hands
    // them over.
    QList<Entry> out = filter.apply(model.entries(section), *model.prefs());
    if (!search.isEmpty())
        out.removeIf([&](const Entry& e) { return !e.matches(search); });
    if (order == SortOrder::edited) {
        // Each time read once; none sorts as the earliest.
        QList<std::pair<qint64, qsizetype>> keys;
        keys.reserve(out.size());
        for (qsizetype i = 0; i < out.size(); ++i) {
            const auto at = out[i].updatedAt();
            keys.append({at && at->isValid() ? at->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), i});
        }
        // Stable, so equal times, and all undated entries, keep their order. Times 5, none and 9
        // give the indices 2, 0, 1.
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        QList<Entry> sorted;
        sorted.reserve(out.size());
        for (const auto& k : keys) sorted.append(out[k.second]);
        out = std::move(sorted);
    }
    return out;
}

QList<Passkey> passkeys(const QList<Passkey>& all, const kit::ItemFilter& filter, const QString& search) {
    if (!(filter == kit::ItemFilter::category(QStringLiteral("passkeys")))) return {};
    if (search.isEmpty()) return all;
    const QString query = text::lower(search);
    QList<Passkey> out;
    for (const Passkey& p : all)
        if (text::lower(p.site).contains(query) || text::lower(p.userName).contains(query)) out.append(p);
    return out;
}

QString groupTitle(const Entry& entry, SortOrder order, QDate today) {
    if (order == SortOrder::edited) return EditedHeadings(today).of(entry.updatedAt());
    const QString heading = title_heading(entry);
    return heading.isEmpty() ? hash_heading() : heading;
}

// Compares each entry only with the last group, so headings A, B, A make three groups, not two.
QList<ItemGroup> groups(const QList<Entry>& shown, SortOrder order, QDate today) {
    QList<ItemGroup> out;
    // Shared by the whole loop, so each month's heading is formatted once.
    EditedHeadings edited(today);
    const QString hash = hash_heading();
    for (const Entry& e : shown) {
        QString title;
        if (order == SortOrder::edited) {
            title = edited.of(e.updatedAt());
        } else {
            title = title_heading(e);
            if (title.isEmpty()) title = hash;
        }
        if (out.isEmpty() || out.back().title != title) out.append({std::move(title), {}});
        out.back().items.append(e);
    }
    return out;
}

}  // namespace rows
}  // namespace tb::app
