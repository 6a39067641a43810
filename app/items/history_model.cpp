/*
 * Fetches the earlier versions of one item from the core and writes a chosen one back, both times
 * naming the item by its vault's id and its name. The entry has to be set before start(), since a
 * later change of entry does not load again. Both coroutines can outlive the object while they
 * wait, so they hold a guarded pointer to it and test that before touching members. A failure of
 * either ends up in the one problem text.
 */
#include "history_model.hpp"

#include <QJsonArray>
#include <algorithm>

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "dates.hpp"
#include "json.hpp"
#include "notify.hpp"

namespace tb::app {
namespace {

using json::key;

}  // namespace

HistoryModel::HistoryModel(QObject* parent) : QObject(parent) {}

QObject* HistoryModel::modelObject() const { return model_; }

void HistoryModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void HistoryModel::setEntry(const Entry& entry) {
    if (entry == entry_) return;
    entry_ = entry;
    emit entryChanged();
}

// "writtenAt" is the stored text and not the label, because startRestore() needs it unchanged to
// find the version.
QVariantList HistoryModel::versionList() const {
    QVariantList out;
    for (const QJsonObject& v : versions_)
        out.append(QVariantMap{{QStringLiteral("label"), label(v)},
                               {QStringLiteral("value"), json::text(v, key("value"))},
                               {QStringLiteral("username"), json::text(v, key("username"))},
                               {QStringLiteral("writtenAt"), json::text(v, key("written_at"))}});
    return out;
}

QString HistoryModel::description() const {
    //: %1 is the item's name.
    return tr("Every change to “%1” keeps the version before it.").arg(name());
}

QString HistoryModel::label(const QJsonObject& version) {
    const QString at = json::text(version, key("written_at"));
    const auto parsed = Dates::parse(at);
    return parsed ? DateStyles::abbreviatedDateTime(*parsed) : at;
}

QString HistoryModel::name() const { return entry_.raw().value(key("name")).toString(); }

QJsonObject HistoryModel::target() const { return {{key("vault"), entry_.vault().id}, {key("name"), name()}}; }

QString HistoryModel::explain(const AppError& error) const {
    // Without a model there is no account to consult, so the wording is made without one.
    return model_ ? model_->accountModel().explain(error) : Account::explain(error, nullptr);
}

void HistoryModel::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &HistoryModel::problemChanged);
}

void HistoryModel::start() {
    if (started_) return;
    // Set before the load, so a second call while the first still waits does nothing. A failed
    // load is not repeated either.
    started_ = true;
    load();
}

// The returned task is dropped; a QCoro task runs on without being awaited.
void HistoryModel::startRestore(const QString& writtenAt) { restore(writtenAt); }

QCoro::Task<> HistoryModel::load() {
    QPointer self(this);
    QString method = QStringLiteral("secrets_item_history");
    const auto listed = co_await Core::call(std::move(method), target());
    // The sheet may have been closed during the call; past this line the members can be used.
    if (!self) co_return;
    QList<QJsonObject> versions;
    if (listed) {
        // A reply of another shape counts as no versions; so does an element
        // that is not an object.
        for (const QJsonValue& v : listed->toArray())
            if (v.isObject()) versions.append(v.toObject());
        std::reverse(versions.begin(), versions.end());
    } else {
        // Told apart from an item without earlier versions.
        loadFailed_ = true;
        setProblem(explain(listed.error()));
    }
    versions_ = std::move(versions);
    // Emitted after a failed load as well: showsNone also depends on loadFailed_ and is read again
    // only on this signal.
    emit versionsChanged();
}

// The text is taken by value because the coroutine goes on after the caller's string may be gone.
QCoro::Task<> HistoryModel::restore(QString writtenAt) {
    QPointer self(this);
    QJsonObject params = target();
    params.insert(key("written_at"), writtenAt);
    QString method = QStringLiteral("secrets_restore_version");
    // Copied before the wait, so the item list is refreshed even if the sheet is destroyed
    // meanwhile.
    const QPointer<AppModel> model = model_;
    const auto restored = co_await Core::call(std::move(method), std::move(params));
    if (!restored) {
        if (self) setProblem(explain(restored.error()));
        co_return;
    }
    if (model) {
        if (!model->account()) model->setSync(Sync::off());
        co_await model->readItems();
    }
    // Tested again, as readItems() waits too. Coming last, done() closes the sheet when the items
    // have been read again.
    if (self) emit done();
}

}  // namespace tb::app
