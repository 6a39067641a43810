/*
 * Chooses the single health mark for an item's list row and keeps it current for QML.
 * EntryRow::finding() decides by the item's raw kind, then by its expiry or the model's finding.
 * EntryMark asks it again when the entry, the model or the model's findings change, and signals
 * only a text that differs.
 */
#include "entry_row.hpp"

#include <QCoreApplication>

#include "app_model.hpp"
#include "json.hpp"
#include "model_records.hpp"

namespace tb::app::kit {
std::optional<QString> EntryRow::finding(const Entry& entry, const AppModel& model) {
    return finding(entry, model.finding(entry.id()));
}

std::optional<QString> EntryRow::finding(const Entry& entry, const Finding* found) {
    // An unknown kind is no login here.
    const auto kind = ItemKind::fromRaw(json::text(entry.raw(), QLatin1String("kind")));
    if (kind == ItemKind(ItemKind::idDocument)) {
        const auto days = entry.expiresInDays();
        // With 91 days left there is no mark, from 90 down to 0 it is "Expiring", and from -1 on
        // "Expired".
        if (!days || *days > 90) return std::nullopt;
        return *days < 0 ? QCoreApplication::translate("EntryRow", "Expired", "Password Health mark on a list row")
                         : QCoreApplication::translate("EntryRow", "Expiring", "Password Health mark on a list row");
    }
    if (kind != ItemKind(ItemKind::password) || !found) return std::nullopt;
    // The order of the checks is the precedence: a password both leaked and weak shows only
    // "Leaked".
    if (found->pwned >= 1) return QCoreApplication::translate("EntryRow", "Leaked", "Password Health mark on a list row");
    if (found->weak) return QCoreApplication::translate("EntryRow", "Weak", "Password Health mark on a list row");
    if (found->reused >= 1) return QCoreApplication::translate("EntryRow", "Reused", "Password Health mark on a list row");
    return std::nullopt;
}

EntryMark::EntryMark(QObject* parent) : QObject(parent) {}

QObject* EntryMark::model() const { return model_.data(); }

void EntryMark::setModel(QObject* model) {
    auto* app = qobject_cast<AppModel*>(model);
    if (model_ == app) return;
    // Otherwise the former model's findings would still trigger update().
    disconnect(findings_);
    model_ = app;
    if (app) findings_ = connect(app, &AppModel::findingsChanged, this, &EntryMark::update);
    emit modelChanged();
    update();
}

void EntryMark::setEntry(const Entry& entry) {
    if (entry_ == entry) return;
    entry_ = entry;
    emit entryChanged();
    update();
}

void EntryMark::update() {
    const QString text = model_ ? EntryRow::finding(entry_, *model_).value_or(QString()) : QString();
    if (text_ == text) return;
    text_ = text;
    emit textChanged();
}

}  // namespace tb::app::kit
