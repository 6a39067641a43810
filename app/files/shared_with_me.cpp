/*
 * Keeps the inbox as JSON objects in items_ and derives the sheet's state and rows from them. An
 * unset items_ means that no answer has come yet; an empty list means an empty inbox or a failed
 * read. The first showing starts load(), while accepting an entry sends its id, shows a notice,
 * reloads the buckets and then runs load() again. The requests are coroutines that check after a
 * wait whether the view model still exists.
 */
#include "shared_with_me.hpp"

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "files_model.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

using json::key;

}  // namespace

InboxEntry InboxEntry::read(const QJsonObject& o) {
    // The values fill the struct by position, and all four are texts, so reordering its fields
    // would swap them without a compile error.
    return {json::text(o, key("id")), json::text(o, key("bucket_name")), json::text(o, key("from")),
            json::text(o, key("safety_number"))};
}

SharedWithMeViewModel::SharedWithMeViewModel(QObject* parent) : QObject(parent) {}

QObject* SharedWithMeViewModel::modelObject() const { return model_; }

void SharedWithMeViewModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // Otherwise the previous model's account changes would go on emitting stateChanged here.
    disconnect(account_);
    model_ = next;
    if (model_) account_ = connect(model_, &AppModel::accountChanged, this, &SharedWithMeViewModel::stateChanged);
    emit modelChanged();
    emit stateChanged();
}

void SharedWithMeViewModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
    if (!shown_ || loadedOnce_) return;
    // Set before the task runs, so hiding and showing the sheet again starts no second read.
    loadedOnce_ = true;
    spawn(this, [this] { load(); });
}

bool SharedWithMeViewModel::signedIn() const { return model_ && model_->account().has_value(); }

SharedWithMeViewModel::State SharedWithMeViewModel::state() const {
    // Being signed out wins over entries already loaded.
    if (!signedIn()) return State::SignedOut;
    if (!items_) return State::Loading;
    return items_->isEmpty() ? State::Empty : State::Listing;
}

QVariantList SharedWithMeViewModel::entries() const {
    QVariantList out;
    if (!items_) return out;
    for (const QJsonObject& o : *items_) {
        const InboxEntry e = InboxEntry::read(o);
        // U+201C and U+201D around the name.
        out.append(QVariantMap{{QStringLiteral("bucketName"), e.bucketName},
                               {QStringLiteral("from"), e.from},
                               {QStringLiteral("safetyNumber"), e.safetyNumber},
                               {QStringLiteral("addTitle"), tr("Add \u201c%1\u201d").arg(e.bucketName)}});
    }
    return out;
}

QString SharedWithMeViewModel::explain(const AppError& error) const {
    return model_ ? model_->accountModel().explain(error) : Account::explain(error, nullptr);
}

void SharedWithMeViewModel::setItems(std::optional<QList<QJsonObject>> items) {
    // Taken before items_ is replaced. Going from two entries to one stays Listing, so
    // stateChanged is not emitted; going from unset to an empty list turns Loading into Empty, and
    // it is.
    const State before = state();
    if (assign(items_, std::move(items), this, &SharedWithMeViewModel::itemsChanged) && state() != before)
        emit stateChanged();
}

void SharedWithMeViewModel::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &SharedWithMeViewModel::problemChanged);
}

QCoro::Task<> SharedWithMeViewModel::load() {
    if (!signedIn()) co_return;
    QPointer self(this);
    QString method = QStringLiteral("inbox");
    auto reply = co_await Core::call(std::move(method));
    if (!self) co_return;
    if (!reply) {
        // An empty list, not an unset one, so that a failed read ends the Loading state.
        setItems(QList<QJsonObject>{});
        setProblem(explain(reply.error()));
        co_return;
    }
    // Anything but an array of objects reads as an empty inbox.
    setItems(json::objects(*reply));
}

void SharedWithMeViewModel::accept(int position) {
    if (!items_ || position < 0 || position >= items_->size()) return;
    // The entry shown at that position now: a reload may replace the list
    // before the task runs.
    spawn(this, [this, entry = items_->at(position)] { accept(entry); });
}

QCoro::Task<> SharedWithMeViewModel::accept(QJsonObject entry) {
    QPointer self(this);
    setProblem(std::nullopt);
    const InboxEntry e = InboxEntry::read(entry);
    QString method = QStringLiteral("inbox_accept");
    QJsonObject params{{key("id"), e.id}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (!reply) {
        // The list is left alone, so the entry can be accepted again.
        setProblem(explain(reply.error()));
        co_return;
    }
    FilesModel& files = FilesModel::shared();
    files.show(tr("Added \u201c%1\u201d").arg(e.bucketName));
    co_await files.loadBuckets();
    // Reloading the buckets is another wait, so self is checked again before load() uses the
    // members.
    if (self) co_await load();
}

}  // namespace tb::app
