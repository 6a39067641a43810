// The rows of the browser window's middle column: which entries a section,
// filter chip and search keep, in which order, the passkey rows, and the
// headings the rows are grouped under.
#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "category.hpp"
#include "item_filter.hpp"
#include "records.hpp"

namespace tb::app {

class AppModel;

// The list order, stored under "listSort" as "title" or "edited".
enum class SortOrder { title, edited };

// A stored text other than "edited" reads as title.
SortOrder sort_order(const std::optional<QString>& stored);
QString sort_order_text(SortOrder order);

// One heading and the entries under it, in list order.
struct ItemGroup {
    QString title;
    QList<Entry> items;

    bool operator==(const ItemGroup&) const = default;
};

namespace rows {

// Whether the section lists items: all but trash, Password Health, files
// and buckets.
bool showsItems(const SidebarItem& section);
// The section's entries, through the chip, then the search (untrimmed;
// empty keeps all); in edited order newest change first, undated last.
QList<Entry> shown(const AppModel& model, const SidebarItem& section, const kit::ItemFilter& filter,
                   const QString& search, SortOrder order);
// Only under the "passkeys" chip: those whose site or user name holds the
// search, ignoring case.
QList<Passkey> passkeys(const QList<Passkey>& all, const kit::ItemFilter& filter, const QString& search);
// The heading of an entry: in title order the upper-cased first character
// of the trimmed name, or "#" when that is no letter; in edited order
// "Today", "Yesterday", the month and year, or "Earlier" without a time.
// today is the current day in the current zone.
QString groupTitle(const Entry& entry, SortOrder order, QDate today);
// Runs of neighbouring entries with the same heading.
QList<ItemGroup> groups(const QList<Entry>& shown, SortOrder order, QDate today);

}  // namespace rows
}  // namespace tb::app
