/*
 * Builds the menu of one bucket from its role and kind, and turns a chosen action into a raised
 * flag or a started task. choose() raises a flag for share, move, remove and delete, and starts
 * the check at once; it never starts a removal, which waits for startRemoval(). Both tasks go
 * through the shared FilesModel and hold a QPointer to this object, because the menu may be
 * destroyed while they are suspended. A finished check ends in the verified text, a removal in the
 * removed() signal.
 */
#include "bucket_menu.hpp"

#include <QPointer>
#include <algorithm>
#include <limits>

#include "files_model.hpp"
#include "notify.hpp"
#include "tasks.hpp"

namespace tb::app {

BucketMenuModel::BucketMenuModel(QObject* parent) : QObject(parent) {}

void BucketMenuModel::setBucketValue(const QVariant& value) {
    // A variant of another type is ignored, so the present bucket stays instead of giving way to
    // an empty one.
    if (value.metaType() == QMetaType::fromType<FileBucket>()) setBucket(value.value<FileBucket>());
}

void BucketMenuModel::setBucket(FileBucket bucket) {
    assign(bucket_, std::move(bucket), this, &BucketMenuModel::bucketChanged);
}

QVariantList BucketMenuModel::items() const {
    auto item = [](const char* action, const QString& text, const char* symbol, bool destructive = false) {
        return QVariantMap{{QStringLiteral("action"), QString::fromLatin1(action)},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("destructive"), destructive}};
    };
    // Exact, case-sensitive: any other role is a bucket shared with us.
    const bool owner = bucket_.role == QLatin1String("owner");
    const bool local = bucket_.kind == QLatin1String("local");
    QVariantList out;
    // The order here is the order on screen. The owner of a local bucket gets share, move, verify,
    // divider, remove and delete; someone who is not the owner gets verify, divider and remove,
    // the last worded as leaving.
    if (owner) out << item("share", tr("Share Read-Only\u2026"), "person.badge.plus");
    if (owner && local) out << item("move", tr("Move to the Cloud\u2026"), "icloud.and.arrow.up");
    out << item("verify", tr("Verify Integrity"), "checkmark.shield");
    out << item("divider", QString(), "");
    out << item("remove", owner ? tr("Remove from This Vault\u2026") : tr("Leave Shared Bucket\u2026"), "minus.circle");
    if (owner) out << item("delete", tr("Delete Bucket and Its Files\u2026"), "trash", true);
    return out;
}

QString BucketMenuModel::removeTitle() const { return tr("Remove \u201c%1\u201d?").arg(bucket_.name); }

QString BucketMenuModel::removeMessage() const {
    if (bucket_.role == QLatin1String("owner") && bucket_.kind == QLatin1String("local"))
        return tr("The encrypted files stay on this device until you delete the bucket.");
    return tr("You can add it back later.");
}

QString BucketMenuModel::deleteTitle() const { return tr("Delete \u201c%1\u201d?").arg(bucket_.name); }

void BucketMenuModel::setVerifiedValue(const QVariant& value) {
    // An undefined or null value from QML is not a QString, so it lands in the other branch and
    // clears the text.
    if (value.metaType() == QMetaType::fromType<QString>()) setVerified(value.toString());
    else setVerified(std::nullopt);
}

void BucketMenuModel::setVerified(std::optional<QString> text) {
    // A text equal to the shown one still notifies: the alert comes back.
    verified_ = std::move(text);
    emit verifiedChanged();
}

// Flags are only raised here. QML lowers them through the MEMBER properties, which emit the same
// signals; while a flag is up, choosing its item again does nothing.
void BucketMenuModel::setFlag(bool& flag, void (BucketMenuModel::*signal)()) {
    if (flag) return;
    flag = true;
    (this->*signal)();
}

void BucketMenuModel::choose(const QString& action) {
    // An action not listed here, "divider" included, falls through without effect.
    if (action == QLatin1String("share")) setFlag(sharing_, &BucketMenuModel::sharingChanged);
    else if (action == QLatin1String("move")) setFlag(moving_, &BucketMenuModel::movingChanged);
    else if (action == QLatin1String("verify")) startCheck();
    else if (action == QLatin1String("remove")) setFlag(confirmRemove_, &BucketMenuModel::confirmRemoveChanged);
    else if (action == QLatin1String("delete")) setFlag(confirmDelete_, &BucketMenuModel::confirmDeleteChanged);
}

void BucketMenuModel::startRemoval(bool deleteData) {
    spawn(this, [this, deleteData] { removal(deleteData); });
}

void BucketMenuModel::startCheck() {
    spawn(this, [this] { check(); });
}

// One failure is enough to switch texts: 12 and 0 give the intact text with 12, while 10 and 2
// give the failure text with 2 and drop the 10. Counts are clamped before the cast, so 3000000000
// reads as 2147483647.
QString BucketMenuModel::verifiedText(qint64 ok, qint64 failed) {
    // Qt's plural texts count in int.
    auto count = [](qint64 n) { return int(std::clamp<qint64>(n, 0, std::numeric_limits<int>::max())); };
    if (failed == 0) return tr("All %n files are intact.", nullptr, count(ok));
    return tr("%n files failed to verify.", nullptr, count(failed));
}

QCoro::Task<> BucketMenuModel::check() {
    QPointer self(this);
    FilesModel& files = FilesModel::shared();
    auto result = co_await files.verify(bucket_);
    // This path uses the shared model and no member, so it needs no test of self. A text from an
    // earlier check stays as it was.
    if (!result) {
        files.handle(result.error());
        co_return;
    }
    if (self) setVerified(verifiedText(result->first, result->second));
}

QCoro::Task<> BucketMenuModel::removal(bool deleteData) {
    QPointer self(this);
    // The files model reports a failure itself.
    co_await FilesModel::shared().remove(bucket_, deleteData);
    if (self) emit removed();
}

}  // namespace tb::app
