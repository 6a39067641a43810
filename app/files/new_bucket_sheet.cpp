/*
 * Turns the sheet's fields into one request to the files model: a migration when migrate_ holds a
 * bucket, otherwise a creation. press() checks ready() and busy_, marks the sheet busy and
 * schedules submit(), which awaits the files model, then closes the sheet or puts the worded error
 * in problem_. The ids given by kinds() are the strings that ready(), settings() and explanation()
 * compare with kind_, so they must change together.
 */
#include "new_bucket_sheet.hpp"

#include "account.hpp"
#include "app_model.hpp"
#include "file_actions.hpp"
#include "files_model.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

using json::key;

}  // namespace

QString trimSpaces(const QString& text) { return FileActions::trimmed(text); }

NewBucketSheetModel::NewBucketSheetModel(QObject* parent) : QObject(parent) {
    // ready() is computed from the fields, kind_ and migrate_, so each of their signals is passed
    // on as readyChanged; without that, bindings to ready would keep an old value. A new input to
    // ready() needs the same.
    connect(this, &NewBucketSheetModel::fieldsChanged, this, &NewBucketSheetModel::readyChanged);
    connect(this, &NewBucketSheetModel::kindChanged, this, &NewBucketSheetModel::readyChanged);
    connect(this, &NewBucketSheetModel::migrateChanged, this, &NewBucketSheetModel::readyChanged);
}

QObject* NewBucketSheetModel::modelObject() const { return model_; }

void NewBucketSheetModel::setModel(QObject* model) {
    // Null, or an object of another type, casts to null and so clears the model.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

QVariant NewBucketSheetModel::migrateValue() const {
    return migrate_ ? QVariant::fromValue(*migrate_) : QVariant();
}

void NewBucketSheetModel::setMigrateValue(const QVariant& value) {
    // canConvert alone would also accept a type with a registered converter to FileBucket.
    // Anything but an exact FileBucket, undefined included, selects create mode.
    if (value.canConvert<FileBucket>() && value.metaType() == QMetaType::fromType<FileBucket>())
        setMigrate(value.value<FileBucket>());
    else
        setMigrate(std::nullopt);
}

void NewBucketSheetModel::setMigrate(std::optional<FileBucket> bucket) {
    assign(migrate_, std::move(bucket), this, &NewBucketSheetModel::migrateChanged);
}

QString NewBucketSheetModel::title() const {
    // U+201C and U+201D around the name.
    return migrate_ ? tr("Move \u201c%1\u201d to the Cloud").arg(migrate_->name) : tr("New Bucket");
}

QVariantList NewBucketSheetModel::kinds() const {
    auto row = [](const QString& id, const QString& title, const char* symbol) {
        return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("title"), title},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)}};
    };
    QVariantList out;
    if (!migrate_) out << row(QStringLiteral("local"), tr("This Computer"), "laptopcomputer");
    out << row(QStringLiteral("platform"), tr("Tambrel Cloud"), "cloud");
    out << row(QStringLiteral("s3"), tr("Own S3"), "externaldrive.connected.to.line.below");
    return out;
}

void NewBucketSheetModel::setKind(const QString& kind) {
    assign(kind_, kind, this, &NewBucketSheetModel::kindChanged);
}

QString NewBucketSheetModel::explanation() const {
    if (kind_ == QLatin1String("local")) return tr("Encrypted files stay on this computer.");
    if (kind_ == QLatin1String("platform"))
        return tr("Encrypted files are kept by Tambrel and sync to your devices. Tambrel only ever sees ciphertext.");
    return tr("Any S3-compatible storage you own: AWS, Cloudflare R2, Backblaze B2, MinIO\u2026 Only ciphertext is "
              "uploaded.");
}

bool NewBucketSheetModel::ready() const {
    // A moved bucket keeps its own name, so the field counts only for a creation. Region and
    // prefix are not checked below: settings() replaces a blank region and sends the prefix even
    // when it is empty.
    if (!migrate_ && trimSpaces(name_).isEmpty()) return false;
    if (kind_ != QLatin1String("s3")) return true;
    for (const QString* field : {&endpoint_, &bucketName_, &accessKey_, &secretKey_})
        if (trimSpaces(*field).isEmpty()) return false;
    return true;
}

std::optional<QJsonObject> NewBucketSheetModel::settings() const {
    if (kind_ != QLatin1String("s3")) return std::nullopt;
    // A region of only spaces trims to empty and is sent as "auto". The trimming is the same as in
    // ready(), so the four required fields cannot pass there and arrive here empty.
    const QString region = trimSpaces(region_);
    return QJsonObject{{key("endpoint"), trimSpaces(endpoint_)},
                       {key("region"), region.isEmpty() ? QStringLiteral("auto") : region},
                       {key("bucket"), trimSpaces(bucketName_)},
                       {key("prefix"), trimSpaces(prefix_)},
                       {key("access_key"), trimSpaces(accessKey_)},
                       {key("secret_key"), trimSpaces(secretKey_)},
                       {key("path_style"), pathStyle_}};
}

void NewBucketSheetModel::appear() {
    // kind_ starts as "local", which kinds() does not offer in move mode.
    if (migrate_) setKind(QStringLiteral("platform"));
}

void NewBucketSheetModel::press() {
    if (!ready() || busy_) return;
    setProblem(std::nullopt);
    // Taken now, so a second press before the task starts does nothing.
    setBusy(true);
    spawn(this, [this] { submit(); });
}

QString NewBucketSheetModel::explain(const AppError& error) const {
    return model_ ? model_->accountModel().explain(error) : Account::explain(error, nullptr);
}

void NewBucketSheetModel::setBusy(bool busy) { assign(busy_, busy, this, &NewBucketSheetModel::busyChanged); }

void NewBucketSheetModel::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &NewBucketSheetModel::problemChanged);
}

QCoro::Task<> NewBucketSheetModel::submit() {
    // The sheet can be destroyed during either wait below, so self is checked before any member is
    // used again.
    QPointer self(this);
    setBusy(true);
    FilesModel& files = FilesModel::shared();
    std::optional<QJsonObject> s3 = settings();
    if (migrate_) {
        // A copy, because migrate_ can be set anew during the wait, and the notice must name the
        // bucket that was moved.
        const FileBucket moved = *migrate_;
        auto result = co_await files.migrate(moved, kind_, std::move(s3));
        if (!self) co_return;
        if (!result) {
            setProblem(explain(result.error()));
        } else {
            files.show(tr("Moved \u201c%1\u201d to the cloud").arg(moved.name));
            emit dismiss();
        }
        setBusy(false);
        co_return;
    }
    auto result = co_await files.create(trimSpaces(name_), kind_, std::move(s3));
    if (!self) co_return;
    // A result without an error can still hold no bucket. The sheet then stays open with no
    // problem set, and only busy_ is cleared.
    if (!result) {
        setProblem(explain(result.error()));
    } else if (*result) {
        emit dismiss();
        emit created(**result);
    }
    setBusy(false);
}

}  // namespace tb::app
