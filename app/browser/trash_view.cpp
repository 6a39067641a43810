/*
 * Both classes reach the app's model through a QPointer and read as empty once it is gone. The
 * list keeps no copy of the trash: each read builds the rows anew, and the model's signals tell
 * QML when to read again. The detail page holds its own copy of one item. Its two restore buttons
 * set the busy flag and then share one coroutine, which clears the flag and ends in success, the
 * rename prompt or the model's error.
 */
#include "trash_view.hpp"

#include <QCoreApplication>

#include "account.hpp"
#include "app_model.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "tasks.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

QString field(const Trashed& t, const char* name) { return json::text(t.raw, key(name)); }

}  // namespace

namespace trash {

// "2024-05-01T22:30:00Z" gives "2024-05-01": the UTC day, not shifted to local time. A shorter or
// empty stamp comes back as it is.
QString date(const QString& stamp) { return stamp.left(10); }

// Only the ending is compared, so whatever the core puts before it does not matter. An error
// without raw text is no clash.
bool nameClash(const AppError& error) {
    // The core's own text: the translated message may read otherwise.
    return error.raw && error.raw->endsWith(QLatin1String(" already exists here; restore it under another name"));
}

}  // namespace trash

// ---- the list ----

TrashListModel::TrashListModel(QObject* parent) : QObject(parent) {}

QObject* TrashListModel::modelObject() const { return model_; }

// An object of another type casts to null and so clears the model, just as null does.
void TrashListModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // The old model's connections go first; otherwise its changes would still refresh this list,
    // and setting it again later would connect it twice.
    for (const auto& c : std::exchange(connections_, {})) disconnect(c);
    model_ = next;
    // Vault changes count too, because each row's line carries the place the model gives for the
    // item.
    if (model_)
        connections_ = {connect(model_, &AppModel::trashChanged, this, &TrashListModel::rowsChanged),
                        connect(model_, &AppModel::vaultsChanged, this, &TrashListModel::rowsChanged)};
    emit modelChanged();
    emit rowsChanged();
}

QString TrashListModel::line(const QString& place, const QString& date) {
    return tr("%1 · deleted %2", "A deleted item's place and deletion date").arg(place, date);
}

QVariantList TrashListModel::rows() const {
    QVariantList out;
    if (!model_) return out;
    for (const Trashed& t : model_->trash())
        out.append(QVariantMap{{QStringLiteral("id"), t.id()},
                               {QStringLiteral("name"), field(t, "name")},
                               {QStringLiteral("kind"), QVariant::fromValue(t.kind())},
                               {QStringLiteral("line"), line(model_->place(t), trash::date(field(t, "deleted_at")))}});
    return out;
}

QString TrashListModel::subtitle() const {
    // Without a model the count is 0, in step with empty().
    const int count = model_ ? int(model_->trash().size()) : 0;
    // The item list's count text.
    return QCoreApplication::translate("tb::app::BrowserViewModel", "%n items", "", count);
}

bool TrashListModel::empty() const { return !model_ || model_->trash().isEmpty(); }

void TrashListModel::load() {
    // The reply goes to the model, which outlives the list; a list gone
    // before the next turn starts nothing.
    spawn(this, [model = model_] {
        if (model) model->loadTrash();
    });
}

void TrashListModel::purgeAll() {
    // std::nullopt stands for the whole trash, where the detail page passes a single item.
    spawn(this, [model = model_] {
        if (model) model->purge(std::nullopt);
    });
}

// ---- the detail page ----

TrashDetailModel::TrashDetailModel(QObject* parent) : QObject(parent) {}

QObject* TrashDetailModel::modelObject() const { return model_; }

void TrashDetailModel::setModel(QObject* model) {
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // Before the first model this handle is empty, and disconnecting it does nothing.
    disconnect(vaults_);
    model_ = next;
    if (model_) vaults_ = connect(model_, &AppModel::vaultsChanged, this, &TrashDetailModel::placeChanged);
    emit modelChanged();
    emit placeChanged();
}

QVariant TrashDetailModel::itemValue() const { return item_ ? QVariant::fromValue(*item_) : QVariant(); }

void TrashDetailModel::setItemValue(const QVariant& item) {
    std::optional<Trashed> next;
    // Only a variant holding exactly a Trashed counts; undefined or another type leaves next
    // empty, which clears the page.
    if (item.metaType() == QMetaType::fromType<Trashed>()) next = item.value<Trashed>();
    if (next == item_) return;
    item_ = std::move(next);
    emit itemChanged();
    // The place and the rename message are notified by this signal alone, yet both depend on the
    // item.
    emit placeChanged();
}

QString TrashDetailModel::name() const { return item_ ? field(*item_, "name") : QString(); }

ItemKind TrashDetailModel::kind() const { return item_ ? item_->kind() : ItemKind(); }

QString TrashDetailModel::heading() const {
    return tr("Deleted %1", "The kind of a deleted item, in lower case").arg(text::lower(kind().label()));
}

QString TrashDetailModel::place() const { return item_ && model_ ? model_->place(*item_) : QString(); }

QString TrashDetailModel::deleted() const { return item_ ? trash::date(field(*item_, "deleted_at")) : QString(); }

QString TrashDetailModel::purged() const { return item_ ? trash::date(field(*item_, "purge_at")) : QString(); }

QString TrashDetailModel::purgeTitle() const { return tr("Delete “%1” for good?").arg(name()); }

QString TrashDetailModel::renameMessage() const {
    return tr("An item named “%1” exists again in %2.").arg(name(), place());
}

void TrashDetailModel::setConfirmPurge(bool on) {
    assign(confirmPurge_, on, this, &TrashDetailModel::confirmPurgeChanged);
}

void TrashDetailModel::setRenaming(bool on) { assign(renaming_, on, this, &TrashDetailModel::renamingChanged); }

void TrashDetailModel::setNewName(const QString& name) {
    assign(newName_, name, this, &TrashDetailModel::newNameChanged);
}

void TrashDetailModel::setBusy(bool on) { assign(busy_, on, this, &TrashDetailModel::busyChanged); }

void TrashDetailModel::restore() {
    if (!item_ || busy_) return;
    // Set before the coroutine starts, so a second click during the wait returns at the check
    // above.
    setBusy(true);
    restore(*item_, std::nullopt);
}

void TrashDetailModel::restoreAs() {
    if (!item_ || busy_) return;
    setBusy(true);
    restore(*item_, newName_);
}

// Takes the item and the name by value, because the page may show something else, or be gone, by
// the time the model answers. Members may be touched after the await only while self is set.
QCoro::Task<> TrashDetailModel::restore(Trashed item, std::optional<QString> as) {
    QPointer self(this);
    QPointer<AppModel> model = model_;
    if (!model) {
        // Without this, busy would stay on and block both restore buttons.
        setBusy(false);
        co_return;
    }
    // Read before as is moved into the call; afterwards it tells the first attempt from one made
    // through the prompt.
    const bool renamed = as.has_value();
    const auto restored = co_await model->restore(std::move(item), std::move(as));
    if (self) {
        setBusy(false);
        if (renamed) setRenaming(false);
    }
    if (restored) co_return;
    // Only a live item of the same name asks for another name; anything
    // else is reported.
    if (!renamed && self && trash::nameClash(restored.error())) {
        // "Mail" is offered as "Mail_restored". The name is filled in before the prompt opens. A
        // clash on the name typed there does not come back here but is reported below.
        setNewName(name() + QStringLiteral("_restored"));
        setRenaming(true);
        co_return;
    }
    // Needs only the model, so a failure is still reported when the page has gone, a name clash
    // included.
    if (model) model->setError(model->accountModel().explain(restored.error()));
}

void TrashDetailModel::purge() {
    if (!item_) return;
    // The lambda holds a copy of the item, so a change of page before it runs cannot redirect the
    // deletion.
    spawn(this, [model = model_, item = *item_] {
        if (model) model->purge(item);
    });
}

}  // namespace tb::app
