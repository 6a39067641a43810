/*
 * Carries commands and file reads to the core library through a replaceable table of C functions.
 * call() and read() copy their arguments into a body that runs on a thread of its own, then resume
 * the awaiting coroutine through its home thread's event loop. JSON replies pass through
 * take_reply() and unwrap(), which yield a value or an AppError and announce a locked core.
 * readAll() builds on fileLength() and read(), and start() calls the core directly on the calling
 * thread.
 */
#include "core.hpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QThread>
#include <cmath>
#include <coroutine>
#include <filesystem>
#include <functional>
#include <limits>

#include "app_id.hpp"
#include "tr.hpp"

namespace tb::app {
namespace {

// Gateway threads read this table without a lock, which is why it may be swapped only while none
// is running.
CoreFunctions functions{&tb_init, &tb_call, &tb_read, &tb_free, &tb_hw_set_provider};

// Used for a null reply, so that unwrap() makes an ordinary AppError of it; being a literal, it
// never reaches functions.free.
constexpr char no_answer[] = R"({"error":"no answer from the core","code":"error"})";

QString tr(const char* text) { return QCoreApplication::translate("Core", text); }

AppError core_error(QString message) { return AppError{std::move(message), QStringLiteral("error"), std::nullopt}; }
AppError unreadable_file() { return core_error(tr("Couldn't decrypt this file.")); }

// Copies a reply (invalid UTF-8 repaired) and hands it back to the core at
// once, before anything reads it.
QByteArray take_reply(char* reply) {
    if (!reply) return QByteArray(no_answer);
    QByteArray text = QString::fromUtf8(reply).toUtf8();
    functions.free(reply);
    return text;
}

// Queued even when the caller is already on the receiving thread, so no observer runs in the
// middle of unwrap().
void post_locked() {
    auto* events = &CoreEvents::shared();
    QMetaObject::invokeMethod(events, [events] { emit events->lockedNotification(); }, Qt::QueuedConnection);
}

// The reply rules. Runs on the gateway thread; only the locked notification
// goes to the main thread, queued before the caller's resumption.
Expected<QJsonValue> unwrap(const QByteArray& text) {
    QJsonParseError parse{};
    auto doc = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) return fail(AppError::Kind::Json, parse.errorString());
    if (!doc.isObject()) return std::unexpected(core_error(tr("The core returned something unreadable.")));
    auto reply = doc.object();
    auto error = reply.value(QLatin1String("error"));
    // A string "error" decides the outcome even if "ok" is there as well. An "error" of another
    // type is passed over: {"error":5} goes on to the "ok" lookup and gives null.
    if (!reply.isEmpty() && error.isString()) {
        auto code = reply.value(QLatin1String("code"));
        QString code_text = code.isString() ? code.toString() : QStringLiteral("error");
        if (code_text == QLatin1String("locked")) post_locked();
        return std::unexpected(AppError{core_text(error.toString()), code_text, error.toString()});
    }
    auto ok = reply.value(QLatin1String("ok"));
    // A reply without "ok", such as {}, is a success with the value null.
    return ok.isUndefined() ? QJsonValue(QJsonValue::Null) : ok;
}

// Looks through nested arrays and objects, because JSON has no form for NaN or infinity at any
// depth.
bool finite(const QJsonValue& value) {
    if (value.isDouble()) return std::isfinite(value.toDouble());
    if (value.isArray()) {
        for (const auto& v : value.toArray())
            if (!finite(v)) return false;
    }
    if (value.isObject()) {
        for (const auto& v : value.toObject())
            if (!finite(v)) return false;
    }
    return true;
}

// Runs body on a new gateway thread and resumes the awaiting coroutine on
// the thread it awaited from, through that thread's event loop.
template <class T>
class OnGatewayThread {
public:
    explicit OnGatewayThread(std::function<T()> body) : body_(std::move(body)) {}
    bool await_ready() const noexcept { return false; }
    // The awaiter is a local in the coroutine's frame, so this stays valid while the coroutine is
    // suspended. The awaiting thread must run an event loop, or the queued call that resumes the
    // coroutine is never delivered.
    void await_suspend(std::coroutine_handle<> awaiting) {
        auto* home = new QObject;  // lives in the awaiting thread
        thread_ = QThread::create([this, awaiting, home] {
            result_.emplace(body_());
            QMetaObject::invokeMethod(
                home,
                [this, awaiting, home] {
                    // The body has ended; the thread is only returning.
                    thread_->wait();
                    // Only after wait(), because destroying a QThread that is still running aborts
                    // the program.
                    delete thread_;
                    delete home;
                    // Comes last: once resumed, the coroutine may finish and destroy this awaiter,
                    // so no member may be touched afterwards.
                    awaiting.resume();
                },
                Qt::QueuedConnection);
        });
        thread_->setObjectName(QLatin1String(core_thread_name));
        // The stack size, like the name, takes effect only when set before start().
        thread_->setStackSize(Core::stack_size);
        thread_->start();
    }
    T await_resume() { return std::move(*result_); }

private:
    std::function<T()> body_;
    std::optional<T> result_;
    QThread* thread_ = nullptr;
};

}  // namespace

const CoreFunctions& core_functions() { return functions; }

CoreFunctions set_core_functions(const CoreFunctions& replacement) { return std::exchange(functions, replacement); }

CoreEvents::CoreEvents(QObject* parent) : QObject(parent) {
    // The first use may come from any thread, so the object moves to the application's thread,
    // where its queued signals are then emitted. Without an application it stays where it was
    // made.
    if (auto* app = QCoreApplication::instance()) moveToThread(app->thread());
}

Expected<void> Core::start() {
    CoreEvents::shared();
    const QString dir = data_dir();
    const std::filesystem::path path = dir.toStdString();
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Needed on every start: create_directories leaves the mode of an existing directory alone and
    // makes a new one under the umask.
    if (!ec) std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    if (ec) return fail(AppError::Kind::File, QStringLiteral("%1: %2").arg(dir, QString::fromStdString(ec.message())));
    auto reply = unwrap(take_reply(functions.init(dir.toUtf8().constData())));
    if (!reply) return std::unexpected(reply.error());
    return {};
}

QCoro::Task<Expected<QJsonValue>> Core::call(QString method, QJsonObject params) {
    CoreEvents::shared();
    if (!finite(params))
        co_return fail(AppError::Kind::Params, tr("The parameters can't be sent: a number is not finite."));
    QJsonObject envelope{{QLatin1String("method"), method}, {QLatin1String("params"), params}};
    QByteArray request = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    // The body holds its own copy of request, so the pointer given to the core stays valid for the
    // whole call.
    OnGatewayThread<Expected<QJsonValue>> run([request] { return unwrap(take_reply(functions.call(request.constData()))); });
    co_return co_await run;
}

QCoro::Task<Expected<Bytes>> Core::read(QString bucket, QString file, qint64 offset, qint64 length) {
    // Checked before the casts to unsigned in the body, where -1 would turn into the largest
    // 64-bit number.
    if (offset < 0 || length < 0) co_return fail(AppError::Kind::Params, tr("The offset and length can't be negative."));
    QByteArray bucket_text = bucket.toUtf8(), file_text = file.toUtf8();
    OnGatewayThread<Expected<Bytes>> run([bucket_text, file_text, offset, length]() -> Expected<Bytes> {
        Bytes buffer(length, '\0');
        auto n = functions.read(bucket_text.constData(), file_text.constData(), std::uint64_t(offset),
                                std::uint64_t(length), reinterpret_cast<std::uint8_t*>(buffer.data()),
                                std::size_t(length));
        if (n < 0) return std::unexpected(unreadable_file());
        // Cuts off the zero bytes the core didn't fill: 100 bytes read into a buffer of 4096 leave
        // 100. The minimum keeps the size within the requested length.
        buffer.truncate(std::min<qint64>(n, length));
        return buffer;
    });
    co_return co_await run;
}

QCoro::Task<Expected<qint64>> Core::fileLength(QString bucket, QString file) {
    // Built before the co_await: g++ 12 mishandles these temporaries inside it.
    QString method = QStringLiteral("file_len");
    QJsonObject params{{QLatin1String("bucket"), bucket}, {QLatin1String("file"), file}};
    auto reply = co_await call(std::move(method), std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    // Whole numbers come through exactly; a fraction, a number past the
    // range of a length or any other value gives 0.
    co_return reply->toInteger(0);
}

QCoro::Task<Expected<Bytes>> Core::readAll(QString bucket, QString file, std::optional<qint64> largest,
                                                CancelToken cancel) {
    auto total = co_await fileLength(bucket, file);
    if (!total) co_return std::unexpected(total.error());
    Bytes result;
    // Ends here for an empty file, and also when fileLength() gave 0 for a reply that was no whole
    // number.
    if (*total < 1) co_return result;
    // The length comes from the bucket, which another account may control.
    if (largest && *total > *largest) co_return std::unexpected(unreadable_file());
    // Reserved only after the check against largest, so a refused length costs no memory.
    result.reserve(*total);
    qint64 offset = 0;
    while (true) {
        if (cancel.cancelled()) co_return fail(AppError::Kind::Cancelled, tr("Cancelled."), QStringLiteral("cancelled"));
        // A file of 10 MiB is read as 4, 4 and 2 MiB.
        const qint64 length = std::min(*total - offset, chunk_size);
        auto chunk = co_await read(bucket, file, offset, length);
        if (!chunk) co_return std::unexpected(chunk.error());
        // A file that ends before its stated length is damaged, not short.
        if (chunk->isEmpty()) co_return std::unexpected(unreadable_file());
        result.append(*chunk);
        // Moves on by what arrived, not by what was asked for: a short chunk is followed by a read
        // of the rest, and only an empty one counts as damage.
        offset += chunk->size();
        if (offset >= *total) co_return result;
    }
}

}  // namespace tb::app
