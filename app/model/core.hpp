// Core: the front end's only road to the core library. Starts the core in
// the data directory, runs one named command and turns its JSON reply into
// a value or an AppError, and reads decrypted byte ranges of stored files.
// Each command and each chunk read runs on a gateway thread of its own; the
// awaiting task is resumed on its own thread.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <optional>

#include "app_error.hpp"
#include "shared.hpp"
#include "tambrel.h"
#include "tasks.hpp"

namespace tb::app {

// libtambrel's five functions as the gateway calls them; tests swap in a
// fake core through set_core_functions.
struct CoreFunctions {
    decltype(&tb_init) init;
    decltype(&tb_call) call;
    decltype(&tb_read) read;
    decltype(&tb_free) free;
    decltype(&tb_hw_set_provider) hw_set_provider;
};
const CoreFunctions& core_functions();
// Installs a table and returns the one it replaces; only while no command
// or read is running.
CoreFunctions set_core_functions(const CoreFunctions& functions);

// Decrypted file bytes. QByteArray can be made from a null pointer, and then
// g++ 12 cannot compile QCoro's awaiting of std::expected<QByteArray, ...>
// (its handle != nullptr check weighs std::expected's operator==); Bytes
// refuses nullptr and is a QByteArray in every other way.
class Bytes : public QByteArray {
public:
    using QByteArray::QByteArray;
    Bytes() = default;
    Bytes(const QByteArray& bytes) : QByteArray(bytes) {}
    Bytes(QByteArray&& bytes) : QByteArray(std::move(bytes)) {}
    Bytes(std::nullptr_t) = delete;
};

// The gateway's one notification: a reply with the code "locked".
class CoreEvents : public QObject, public Shared<CoreEvents> {
    Q_OBJECT
public:
    explicit CoreEvents(QObject* parent);
signals:
    void lockedNotification();
};

class Core {
public:
    static constexpr qint64 stack_size = 16 * 1024 * 1024;
    static constexpr qint64 chunk_size = 4 * 1024 * 1024;

    // Creates the data directory (0700) and starts the core in it, on the
    // calling thread.
    static Expected<void> start();
    // Sends {"method": method, "params": params}; resolves to the reply's
    // "ok" value. A parameter that JSON cannot carry fails before any thread
    // starts.
    static QCoro::Task<Expected<QJsonValue>> call(QString method, QJsonObject params = {});
    // At most length decrypted bytes from offset; fewer at the end of a file.
    static QCoro::Task<Expected<Bytes>> read(QString bucket, QString file, qint64 offset, qint64 length);
    // "file_len"; a reply that is not a number gives 0.
    static QCoro::Task<Expected<qint64>> fileLength(QString bucket, QString file);
    // The whole file in chunks of at most 4 MiB, into a buffer reserved for
    // the stated length. A length above largest fails without reading, as
    // does a chunk that ends early; cancel is checked before each chunk.
    static QCoro::Task<Expected<Bytes>> readAll(QString bucket, QString file,
                                                std::optional<qint64> largest = std::nullopt, CancelToken cancel = {});
};

}  // namespace tb::app
