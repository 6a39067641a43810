/*
 * Runs the sharing sheet of one bucket: a look-up stores the person in found_, share() grants them
 * access, load() lists the grants and unshare() withdraws them. The start methods and
 * confirmStop() spawn coroutines that send a named request with JSON parameters through
 * Core::call, then test a QPointer to this object before touching members again. Results go into
 * optional fields whose setters notify QML, while step() and the can… getters are computed on
 * demand and announced by relayed signals. Looking up, sharing and unsharing hold busy_ while they
 * run; load() leaves it to its caller.
 */
#include "bucket_share_view.hpp"

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "json.hpp"
#include "new_bucket_sheet.hpp"
#include "notify.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

using json::key;

}  // namespace

// Without an e-mail the user id serves as the label. The date is the first ten characters of the
// text, which for an ISO 8601 stamp is the year, month and day; no time zone is converted.
ShareRow ShareRow::read(const QJsonObject& o) {
    const std::optional<QString> id = json::maybe_text(o, key("grantee_user_id"));
    const std::optional<QString> email = json::maybe_text(o, key("grantee_email"));
    const std::optional<QString> created = json::maybe_text(o, key("created_at"));
    return {id.value_or(QString()), email ? *email : id.value_or(QString()),
            created ? BucketShareViewModel::tr("Since %1").arg(created->left(10)) : QString()};
}

BucketShareViewModel::BucketShareViewModel(QObject* parent) : QObject(parent) {
    // canLookUp and canShare are computed from the address, the keys, busy_ and the bucket's kind,
    // so a change to any of these must be passed on or the buttons keep their old state. The
    // address and keys are MEMBER properties without a setter, which leaves their signals as the
    // place to hook in.
    connect(this, &BucketShareViewModel::emailChanged, this, &BucketShareViewModel::canChanged);
    connect(this, &BucketShareViewModel::keysChanged, this, &BucketShareViewModel::canChanged);
    connect(this, &BucketShareViewModel::busyChanged, this, &BucketShareViewModel::canChanged);
    connect(this, &BucketShareViewModel::bucketChanged, this, &BucketShareViewModel::canChanged);
    // These two cover the bucket and the found person; the account's part of the step is connected
    // in setModel().
    connect(this, &BucketShareViewModel::bucketChanged, this, &BucketShareViewModel::stepChanged);
    connect(this, &BucketShareViewModel::foundChanged, this, &BucketShareViewModel::stepChanged);
}

QObject* BucketShareViewModel::modelObject() const { return model_; }

void BucketShareViewModel::setModel(QObject* model) {
    // An object that is not an AppModel becomes null here and counts as no model, which reads as
    // signed out.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // The old connection must go first, or the previous model's account would keep driving this
    // sheet. On the first call there is none yet and this does nothing.
    disconnect(account_);
    model_ = next;
    if (model_) account_ = connect(model_, &AppModel::accountChanged, this, &BucketShareViewModel::stepChanged);
    emit modelChanged();
    emit stepChanged();
}

void BucketShareViewModel::setBucketValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<FileBucket>()) setBucket(value.value<FileBucket>());
}

void BucketShareViewModel::setBucket(FileBucket bucket) {
    assign(bucket_, std::move(bucket), this, &BucketShareViewModel::bucketChanged);
}

void BucketShareViewModel::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
    if (!shown_ || loadedOnce_) return;
    // Set before the task starts, so hiding and showing the sheet again doesn't start another
    // first load. Later refreshes come from share() and unshare().
    loadedOnce_ = true;
    spawn(this, [this] { load(); });
}

bool BucketShareViewModel::signedIn() const { return model_ && model_->account().has_value(); }

BucketShareViewModel::Step BucketShareViewModel::step() const {
    // The order matters: signed out outranks local, and both outrank a found person. found_ is not
    // cleared by either, so if the account goes away during Confirm and comes back, the step is
    // Confirm again.
    if (!signedIn()) return Step::SignedOut;
    if (bucket_.kind == QLatin1String("local")) return Step::Local;
    return found_ ? Step::Confirm : Step::Address;
}

QString BucketShareViewModel::title() const { return tr("Share \u201c%1\u201d").arg(bucket_.name); }

QString BucketShareViewModel::addressFooter() const {
    return tr("They get live, read-only access to everything in \u201c%1\u201d.").arg(bucket_.name);
}

bool BucketShareViewModel::canLookUp() const { return !busy_ && email_.contains(u'@'); }

bool BucketShareViewModel::canShare() const {
    if (busy_) return false;
    // Only "s3" buckets need the two read keys; for other kinds busy_ alone decides. Whether a
    // person has been found is not part of this, so startShare() tests that too.
    return bucket_.kind != QLatin1String("s3") || (!readKey_.isEmpty() && !readSecret_.isEmpty());
}

QString BucketShareViewModel::safetyFooter() const {
    return tr("Check that %1 sees the same safety number before you share.").arg(foundEmail());
}

bool BucketShareViewModel::listShown() const { return signedIn() && bucket_.kind == QLatin1String("platform"); }

QVariantList BucketShareViewModel::shareRows() const {
    QVariantList out;
    // Not loaded and loaded without grants both give an empty list; listLoaded() is what separates
    // them.
    if (!shares_) return out;
    for (const QJsonObject& o : *shares_) {
        const ShareRow row = ShareRow::read(o);
        out.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("since"), row.since}});
    }
    return out;
}

QVariant BucketShareViewModel::stoppingValue() const {
    if (!stopping_) return {};
    return QVariantMap{{QStringLiteral("id"), stopping_->id}, {QStringLiteral("label"), stopping_->label}};
}

// toBool() is false for a QVariantMap, so writing even a map closes the dialog. A value such as
// true is ignored.
void BucketShareViewModel::setStoppingValue(const QVariant& value) {
    // Only clearing comes from QML; asking goes through askStop.
    if (!value.isValid() || value.isNull() || !value.toBool()) setStopping(std::nullopt);
}

QString BucketShareViewModel::stopTitle() const {
    return stopping_ ? tr("Stop sharing with %1?").arg(stopping_->label) : QString();
}

QString BucketShareViewModel::stopMessage() const {
    if (bucket_.kind == QLatin1String("s3"))
        return tr("First delete the read-only key you gave them in your storage provider. Tambrel then switches the "
                  "bucket to a new key, so anything added from now on is unreadable to them.");
    return tr("They lose access right away, and new files use a new key they never receive.");
}

void BucketShareViewModel::startLookUp() {
    spawn(this, [this] { lookUp(); });
}

void BucketShareViewModel::startShare() {
    if (!found_ || !canShare()) return;
    spawn(this, [this, person = *found_] { share(person); });
}

void BucketShareViewModel::cancelFound() { setFound(std::nullopt); }

void BucketShareViewModel::askStop(int position) {
    // The position counts in shares_, which shareRows() lists in the same order without skipping
    // entries. The bounds are tested because a reload may have replaced the list since the row was
    // drawn.
    if (busy_ || !shares_ || position < 0 || position >= shares_->size()) return;
    const ShareRow row = ShareRow::read(shares_->at(position));
    setStopping(Stopping{row.userID, row.label});
}

void BucketShareViewModel::askStopEveryone() {
    if (busy_) return;
    // No single user is meant, so the id is empty and confirmStop() passes it on that way. The
    // label completes the title as "Stop sharing with everyone?".
    setStopping(Stopping{QString(), tr("everyone")});
}

void BucketShareViewModel::confirmStop() {
    if (!stopping_) return;
    // The id is copied now, because closing the dialog clears stopping_ while the task may still
    // be running.
    spawn(this, [this, id = stopping_->id] { unshare(id); });
}

QString BucketShareViewModel::explain(const AppError& error) const {
    return model_ ? model_->accountModel().explain(error) : Account::explain(error, nullptr);
}

void BucketShareViewModel::setBusy(bool busy) { assign(busy_, busy, this, &BucketShareViewModel::busyChanged); }

void BucketShareViewModel::setFound(std::optional<FoundPerson> found) {
    assign(found_, std::move(found), this, &BucketShareViewModel::foundChanged);
}

void BucketShareViewModel::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &BucketShareViewModel::problemChanged);
}

void BucketShareViewModel::setDone(std::optional<QString> done) {
    assign(done_, std::move(done), this, &BucketShareViewModel::doneChanged);
}

void BucketShareViewModel::setShares(std::optional<QList<QJsonObject>> shares) {
    assign(shares_, std::move(shares), this, &BucketShareViewModel::sharesChanged);
}

void BucketShareViewModel::setStopping(std::optional<Stopping> stopping) {
    assign(stopping_, std::move(stopping), this, &BucketShareViewModel::stoppingChanged);
}

QCoro::Task<> BucketShareViewModel::load() {
    // Returning here leaves shares_ untouched, so share() and unshare() can call this for any kind
    // of bucket.
    if (bucket_.kind != QLatin1String("platform") || !signedIn()) co_return;
    QPointer self(this);
    QString method = QStringLiteral("list_shares");
    QJsonObject params{{key("bucket"), bucket_.id}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (!reply) {
        // A failed load stores an empty list, not null, so listLoaded() becomes true and the sheet
        // stops waiting; the problem text tells the reason.
        setShares(QList<QJsonObject>{});
        setProblem(explain(reply.error()));
        co_return;
    }
    setShares(json::objects(*reply));
}

QCoro::Task<> BucketShareViewModel::lookUp() {
    const QString address = trimSpaces(email_);
    // Tested again because startLookUp() doesn't ask canLookUp().
    if (!address.contains(u'@')) co_return;
    QPointer self(this);
    setProblem(std::nullopt);
    setDone(std::nullopt);
    setBusy(true);
    QString method = QStringLiteral("share_lookup");
    QJsonObject params{{key("email"), address}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (!reply) {
        setProblem(explain(reply.error()));
        setBusy(false);
        co_return;
    }
    const QJsonObject o = reply->toObject();
    // The typed address, already trimmed, stands in when the reply has no e-mail. Storing the
    // person moves the step from Address to Confirm; a failed look-up leaves found_ as it was.
    setFound(FoundPerson{json::maybe_text(o, key("user_id")).value_or(QString()),
                         json::maybe_text(o, key("email")).value_or(address),
                         json::maybe_text(o, key("safety_number")).value_or(QString())});
    setBusy(false);
}

// The person is taken by value because it has to outlive the suspension, and its e-mail is still
// needed for the closing message after found_ has been cleared.
QCoro::Task<> BucketShareViewModel::share(FoundPerson person) {
    QPointer self(this);
    setProblem(std::nullopt);
    setBusy(true);
    QJsonObject params{{key("bucket"), bucket_.id}, {key("user_id"), person.userID}};
    if (bucket_.kind == QLatin1String("s3")) {
        params.insert(key("read_access_key"), trimSpaces(readKey_));
        params.insert(key("read_secret_key"), trimSpaces(readSecret_));
    }
    QString method = QStringLiteral("share");
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    if (!reply) {
        setProblem(explain(reply.error()));
        setBusy(false);
        co_return;
    }
    // Inputs are cleared only after success, so a failed attempt keeps the person, address and
    // keys for another try. Clearing found_ returns the step to Address. The fields are changed
    // directly here, so their signals must be emitted by hand.
    setFound(std::nullopt);
    email_.clear();
    emit emailChanged();
    readKey_.clear();
    readSecret_.clear();
    emit keysChanged();
    setDone(tr("Shared with %1. They'll find it under Shared with Me.").arg(person.email));
    // busy_ stays up through the reload, so no other share or stop request can be started from the
    // old rows. load() suspends as well, hence the second test of self. If the reload fails, its
    // problem appears beside the done line, as the share itself went through.
    co_await load();
    if (self) setBusy(false);
}

QCoro::Task<> BucketShareViewModel::unshare(QString userID) {
    QPointer self(this);
    setProblem(std::nullopt);
    setDone(std::nullopt);
    setBusy(true);
    QString method = QStringLiteral("unshare");
    QJsonObject params{{key("bucket"), bucket_.id}, {key("user_id"), userID}};
    auto reply = co_await Core::call(std::move(method), std::move(params));
    if (!self) co_return;
    // On failure the listed shares stay as they were, since the reload below runs only after
    // access was removed.
    if (!reply) {
        setProblem(explain(reply.error()));
        setBusy(false);
        co_return;
    }
    setDone(tr("Access removed. New files use a new key."));
    co_await load();
    if (self) setBusy(false);
}

}  // namespace tb::app
