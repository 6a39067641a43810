/*
 * Runs an import as a preview followed by the import proper, and an export as one core call
 * followed by a save dialog. On import, choose() passes a path to open(), which encodes the file
 * and has look() fetch the preview; stage() is derived from both, and run() sends the content
 * again to import it. On export, exportFile() decodes the reply into exported_, and saved() writes
 * those bytes and drops them. The coroutines keep a QPointer to the view and test it after a core
 * call, as the page may close meanwhile.
 */
#include "data_view.hpp"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <cstring>

#include "account.hpp"
#include "app_model.hpp"
#include "base64url.hpp"
#include "core.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "records.hpp"
#include "tasks.hpp"
#include "text.hpp"

namespace tb::app {
namespace {

using json::key;

const QString tambrel = QStringLiteral("tambrel");

// Overwrites the characters before letting the text go; a text shared with
// another copy is only let go, as the copy still reads it.
void wipe(QString& s) {
    // isDetached() has to be asked before data(), which would detach a shared string and leave
    // only a fresh copy overwritten. The size is in UTF-16 units, hence the factor. explicit_bzero
    // is used because a plain memset just before the text is dropped may be optimised away.
    if (s.isDetached() && !s.isEmpty()) ::explicit_bzero(s.data(), std::size_t(s.size()) * sizeof(QChar));
    s.clear();
}

void wipe(QByteArray& b) {
    if (b.isDetached() && !b.isEmpty()) ::explicit_bzero(b.data(), std::size_t(b.size()));
    b.clear();
}

// A count for a counted text: negative counts as 0, past int as the largest.
int plural(qint64 n) { return int(std::clamp<qint64>(n, 0, std::numeric_limits<int>::max())); }

// The length of a list member; 0 when it is missing or not a list.
qint64 length(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(key(name));
    return v.isArray() ? v.toArray().size() : 0;
}

// The whole file when it is a regular one the core would take; none
// otherwise.
std::optional<QByteArray> read_whole(const QString& path) {
    QFile file(path);
    // A directory or a pipe fails isFile() and is not opened, so the read can't block on something
    // without an end.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > DataView::largest_import) return std::nullopt;
    // One byte more than the limit is asked for: getting it proves the file too large, while the
    // memory used stays bounded however far the file has grown.
    QByteArray bytes = file.read(DataView::largest_import + 1);
    // A file that grew past the limit meanwhile, or a failed read.
    if (file.error() != QFileDevice::NoError || bytes.size() > DataView::largest_import) {
        wipe(bytes);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

DataFile::DataFile(QByteArray data) : data_(std::move(data)) {}

DataFile::~DataFile() { wipe(data_); }

DataView::DataView(QObject* parent) : QObject(parent) {
    // stage() is computed from the file and the preview and has no setter of its own, so a change
    // of either is passed on as a stage change.
    connect(this, &DataView::fileChanged, this, &DataView::stageChanged);
    connect(this, &DataView::previewChanged, this, &DataView::stageChanged);
}

DataView::~DataView() {
    // The dialogs go first, as their callbacks use the members wiped below. exported_ needs no
    // line here, since its own destructor wipes the bytes.
    picker_.reset();
    saver_.reset();
    if (file_) wipe(file_->b64);
    wipe(password_);
    wipe(exportPassword_);
}

QObject* DataView::modelObject() const { return model_; }

void DataView::setModel(QObject* model) {
    // An object of another type casts to null and so clears the model, just as a null one does.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // Without this a former model would go on triggering placesChanged and itemsChanged for a view
    // that no longer reads it.
    for (const auto& c : connections_) disconnect(c);
    connections_.clear();
    model_ = next;
    if (model_) {
        connections_ << connect(model_, &AppModel::vaultsChanged, this, &DataView::placesChanged)
                     << connect(model_, &AppModel::entriesChanged, this, &DataView::itemsChanged);
    }
    // Sent once model_ is in place, because listeners read places() and items() back through it.
    emit modelChanged();
    emit placesChanged();
    emit itemsChanged();
}

// ---- state ----

DataView::Stage DataView::stage() const {
    // A chosen file whose first preview is still on its way counts as Idle. Locked follows the
    // preview's own flag, so the stage becomes Ready only when a new preview arrives without that
    // flag.
    if (!file_ || !preview_) return Stage::Idle;
    return needsPassword() ? Stage::Locked : Stage::Ready;
}

void DataView::setPicking(bool picking) { assign(picking_, picking, this, &DataView::pickingChanged); }

void DataView::setFile(std::optional<ImportFile> file) {
    // Clearing twice signals once, but one file replacing another always signals, even when the
    // two are equal. The old content is wiped before it is overwritten.
    if (!file_ && !file) return;
    if (file_) wipe(file_->b64);
    file_ = std::move(file);
    emit fileChanged();
}

void DataView::setPreview(std::optional<QJsonObject> preview) {
    assign(preview_, std::move(preview), this, &DataView::previewChanged);
}

void DataView::setPassword(const QString& password) {
    if (password == password_) return;
    // The old characters must be overwritten before the assignment, which would merely release
    // them.
    wipe(password_);
    password_ = password;
    emit passwordChanged();
}

void DataView::setTarget(const QString& target) { assign(target_, target, this, &DataView::targetChanged); }

void DataView::setBusy(bool busy) { assign(busy_, busy, this, &DataView::busyChanged); }

void DataView::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &DataView::problemChanged);
}

void DataView::setReport(std::optional<QString> report) {
    assign(report_, std::move(report), this, &DataView::reportChanged);
}

void DataView::setFormat(const QString& format) { assign(format_, format, this, &DataView::formatChanged); }

void DataView::setExportPassword(const QString& password) {
    if (password == exportPassword_) return;
    wipe(exportPassword_);
    exportPassword_ = password;
    emit exportPasswordChanged();
}

void DataView::setExported(std::unique_ptr<DataFile> file) {
    if (!exported_ && !file) return;
    // The previous DataFile is destroyed by this assignment, which wipes its bytes; passing null
    // is how the export is dropped.
    exported_ = std::move(file);
    emit exportedChanged();
}

void DataView::setExportName(const QString& name) { assign(exportName_, name, this, &DataView::exportNameChanged); }

void DataView::setSaving(bool saving) { assign(saving_, saving, this, &DataView::savingChanged); }

void DataView::setExportNote(std::optional<QString> note) {
    assign(exportNote_, std::move(note), this, &DataView::exportNoteChanged);
}

// ---- the preview's values ----

int DataView::count() const {
    if (!preview_) return 0;
    return plural(json::number(*preview_, key("count")).value_or(0));
}

bool DataView::needsPassword() const { return preview_ && json::flag(*preview_, key("needs_password")); }

bool DataView::hasGroups() const {
    if (!preview_) return true;
    // A missing or non-boolean member counts as true, and run() then asks for no target vault.
    const QJsonValue v = preview_->value(key("has_groups"));
    return v.isBool() ? v.toBool() : true;
}

QString DataView::label() const { return preview_ ? json::text(*preview_, key("label")) : QString(); }

QVariantList DataView::groupRows() const {
    QVariantList out;
    if (!preview_) return out;
    for (const QJsonObject& group : json::objects(preview_->value(key("groups")))) {
        // U+201C and U+201D around the vault's name.
        out << QVariantMap{{QStringLiteral("title"), tr("Vault \u201c%1\u201d").arg(json::text(group, key("vault")))},
                           {QStringLiteral("count"), plural(json::number(group, key("count")).value_or(0))}};
    }
    return out;
}

int DataView::withTotp() const {
    return preview_ ? plural(json::number(*preview_, key("with_totp")).value_or(0)) : 0;
}

// The preview lists the skipped entries one by one, so the list is measured here, whereas count()
// and withTotp() read plain numbers.
int DataView::skipped() const { return preview_ ? plural(length(*preview_, "skipped")) : 0; }

bool DataView::plainText() const { return preview_ && json::flag(*preview_, key("plain_text_export")); }

QString DataView::importText() const { return tr("Import %n Items", nullptr, count()); }

QList<Vault> DataView::places() const {
    QList<Vault> out;
    if (!model_) return out;
    for (const Vault& vault : model_->vaults())
        if (vault.role != QLatin1String("read")) out << vault;
    return out;
}

QVariantList DataView::placeRows() const {
    QVariantList out;
    for (const Vault& vault : places())
        out << QVariantMap{{QStringLiteral("id"), vault.id}, {QStringLiteral("title"), vault.title()}};
    return out;
}

int DataView::items() const { return model_ ? int(model_->entries().size()) : 0; }

QString DataView::exportText() const { return tr("Export %n Items…", nullptr, items()); }

// The ids are sent to the core unchanged as the format. The first must stay equal to the constant
// tambrel, which exportFile() compares with to decide whether a password is needed.
QVariantList DataView::formats() {
    auto row = [](const char* id, const QString& title) {
        return QVariantMap{{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("title"), title}};
    };
    return {row("tambrel", tr("Tambrel (encrypted)")), row("csv", tr("CSV (not encrypted)")),
            row("json", tr("JSON (not encrypted)"))};
}

QJsonObject DataView::params() const {
    QJsonObject out{{key("content_b64"), file_ ? file_->b64 : QString()},
                    {key("file_name"), file_ ? file_->name : QString()}};
    // An empty password is left out altogether, so the first preview of a file carries no password
    // member.
    if (!password_.isEmpty()) out.insert(key("password"), password_);
    return out;
}

QString DataView::explain(const AppError& error) const {
    return model_ ? model_->accountModel().explain(error) : Account::explain(error, nullptr);
}

// ---- import ----

void DataView::choose() {
    setReport(std::nullopt);
    setProblem(std::nullopt);
    // One picker at a time: while one is open, a further press only clears the messages above.
    if (picking_) return;
    SaveDialogs::Ask ask;
    ask.mode = SaveDialogs::Ask::Mode::Open;
    ask.newFolders = false;
    // Set before show(), so that the flag would still end up false if the callback ran at once.
    setPicking(true);
    QPointer self(this);
    picker_ = SaveDialogs::current().show(std::move(ask), [self](std::optional<QString> path) {
        if (!self) return;
        self->setPicking(false);
        // A dismissed dialog gives no path and changes nothing but the picking flag. The path is
        // copied into the task, as the callback's argument ends with the callback.
        if (path) spawn(self, [self, path = *path] { self->open(path); });
    });
}

QCoro::Task<> DataView::open(QString path) {
    QPointer self(this);
    std::optional<QByteArray> bytes = read_whole(path);
    if (!bytes) {
        // Returning here leaves an earlier file and its preview as they were.
        setProblem(tr("Couldn't read that file."));
        co_return;
    }
    ImportFile chosen{QFileInfo(path).fileName(), toBase64Url(*bytes)};
    // The text goes to the core; the bytes are not needed again.
    wipe(*bytes);
    setFile(std::move(chosen));
    // A password typed for an earlier file must not be sent along with this one.
    setPassword(QString());
    // Preselects the first writable vault, so run() has a target for a file without groups even if
    // the user picks none.
    if (const QList<Vault> into = places(); !into.isEmpty()) setTarget(into.front().id);
    co_await look();
}

QCoro::Task<> DataView::look() {
    QPointer self(this);
    setProblem(std::nullopt);
    // Holds off pressOpen() and run() until the reply is in, so two calls for the same file don't
    // overlap.
    setBusy(true);
    QString method = QStringLiteral("devtools_import_preview");
    QJsonObject sent = params();
    auto reply = co_await Core::call(std::move(method), std::move(sent));
    if (!self) co_return;
    if (reply) {
        // A reply that is not an object becomes an empty preview: stage() is then Ready but
        // count() is 0, so pressImport() does nothing.
        setPreview(reply->isObject() ? reply->toObject() : QJsonObject{});
    } else {
        // When a retry with a password fails, the earlier preview stays, so stage() is still
        // Locked and the user can type another.
        setProblem(explain(reply.error()));
        // A first preview that failed leaves nothing to retry.
        if (!preview_) setFile(std::nullopt);
    }
    setBusy(false);
}

void DataView::pressOpen() {
    if (password_.isEmpty() || busy_) return;
    spawn(this, [this] { look(); });
}

void DataView::pressImport() {
    // Without a preview count() is 0 as well, so this also covers having no file.
    if (busy_ || count() == 0) return;
    spawn(this, [this] { run(); });
}

QCoro::Task<> DataView::run() {
    QPointer self(this);
    // Tested again because run() is public and can be started without pressImport().
    if (busy_) co_return;
    setProblem(std::nullopt);
    const bool groups = hasGroups();
    if (!groups && target_.isEmpty()) {
        setProblem(tr("Choose the vault to import into."));
        co_return;
    }
    setBusy(true);
    QJsonObject sent = params();
    // A file with groups is sent without a vault. For one without, target_ was checked above and
    // is the vault for the whole import.
    if (!groups) sent.insert(key("vault"), target_);
    QString method = QStringLiteral("devtools_import");
    auto reply = co_await Core::call(std::move(method), std::move(sent));
    if (!self) co_return;
    if (!reply) {
        setProblem(explain(reply.error()));
        setBusy(false);
        co_return;
    }
    const QJsonObject result = json::object(reply->toObject(), key("result"));
    auto number = [&](const char* name) { return json::number(result, key(name)).value_or(0); };
    // A result with added 12, updated 1 and unchanged 4 reads "Added 12, updated 1, already here
    // 4."; a number the reply lacks shows as 0.
    QString text = tr("Added %1, updated %2, already here %3.")
                       .arg(number("added"))
                       .arg(number("updated"))
                       .arg(number("unchanged"));
    if (const qint64 duplicates = length(result, "duplicates"); duplicates >= 1)
        text += QLatin1Char(' ') +
                tr("%n have the same value as items you already had: see Duplicate Items in Password Health.",
                   nullptr, plural(duplicates));
    setReport(std::move(text));
    // Forgets the file, the preview and the password, but not the report just set, which stays on
    // the page. It comes before the reload so that the content isn't kept through another wait.
    reset();
    if (model_) co_await model_->reload(true);
    // The reload is a second wait, so the view has to be tested again. Busy lasts until here,
    // which keeps another import from starting while the model reloads.
    if (!self) co_return;
    setBusy(false);
}

void DataView::reset() {
    setFile(std::nullopt);
    setPreview(std::nullopt);
    setPassword(QString());
}

// ---- export ----

void DataView::pressExport() {
    if (items() == 0) return;
    spawn(this, [this] { exportFile(); });
}

QCoro::Task<> DataView::exportFile() {
    QPointer self(this);
    setProblem(std::nullopt);
    setExportNote(std::nullopt);
    const bool sealed = format_ == tambrel;
    // Only the encrypted format needs a password; for csv and json exportPassword_ is neither
    // checked nor sent.
    if (sealed && text::graphemes(exportPassword_, 8).size() < 8) {
        setProblem(tr("Choose a password of at least 8 characters for the file."));
        co_return;
    }
    QJsonObject sent{{key("format"), format_}};
    if (sealed) sent.insert(key("password"), exportPassword_);
    QString method = QStringLiteral("devtools_export");
    auto reply = co_await Core::call(std::move(method), std::move(sent));
    if (!self) co_return;
    if (!reply) {
        setProblem(explain(reply.error()));
        co_return;
    }
    const QJsonObject o = reply->toObject();
    std::optional<QByteArray> bytes = fromBase64Url(json::text(o, key("content_b64")));
    if (!bytes) {
        setProblem(tr("The export came back unreadable."));
        co_return;
    }
    if (const qint64 left = length(o, "left_out"); left >= 1)
        setExportNote(tr("%n items can't be written in this format and were left out.", nullptr, plural(left)));
    setExportName(json::maybe_text(o, key("file_name")).value_or(QStringLiteral("tambrel-export")));
    // A save dialog still open for an earlier export closes first.
    saver_.reset();
    // Has to follow the reset above: a callback from the earlier dialog could otherwise write
    // these new bytes to its own path, and saved() would then drop them.
    setExported(std::make_unique<DataFile>(std::move(*bytes)));
    setSaving(true);
    saver_ = SaveDialogs::current().save(exportName_, [self](std::optional<QString> path) {
        if (self) self->saved(std::move(path));
    });
}

void DataView::saved(std::optional<QString> path) {
    // No path or an empty one means nothing is written.
    if (path && !path->isEmpty() && exported_) {
        // Written only where the user said, 0600 like every file of vault
        // data; a failed write leaves no file behind.
        if (auto written = files::write_atomic_or_error(*path, exported_->data(), *ops_); !written)
            setProblem(written.error().message);
    }
    // Reached after a write, a failed write and a cancel alike, so the decoded export doesn't
    // outlive its dialog; trying again takes a new export.
    setExported(nullptr);
    setSaving(false);
}

}  // namespace tb::app
