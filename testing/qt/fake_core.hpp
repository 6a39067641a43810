// A scripted stand-in for libtambrel behind the gateway's function table.
// Replies per method (by parameters first, then queued in order, then a
// default) as a value, an error, raw text or a null pointer, optionally
// held or delayed; logs every call, tb_init and read with the thread it ran
// on; serves tb_read from in-memory files with scripted failures and short
// reads; checks that every reply is freed exactly once. A method nobody
// scripted fails the test.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "core.hpp"
#include "deadline.hpp"

namespace tb::testing {

// Which thread a fake function ran on.
struct ThreadSeen {
    QString name;
    std::size_t stack = 0;
    bool main = false;
};
ThreadSeen this_thread_seen();

class FakeCore {
public:
    struct Reply {
        enum class Form { Value, Error, Raw, Null };
        Form form = Form::Value;
        QJsonValue value;
        QString error, code;  // an empty code writes no "code" member
        QByteArray raw;
        std::chrono::milliseconds delay{0};
        bool held = false;
        int gate = 0;  // held until release(gate), or release()

        static Reply ok(QJsonValue value = QJsonValue::Null);
        static Reply fail(QString error, QString code = {});
        static Reply text(QByteArray raw);
        static Reply none();
        Reply after(std::chrono::milliseconds d) const;
        // Waits inside tb_call until release().
        Reply hold() const;
        // Waits inside tb_call until release(gate) or release().
        Reply holdUntil(int gate) const;
    };
    struct Call {
        QString method;
        QJsonValue params;
        QByteArray request;
        ThreadSeen thread;
    };
    struct Init {
        QString dir;
        ThreadSeen thread;
    };
    struct Read {
        QString bucket, file;
        std::uint64_t offset, length;
        std::size_t capacity;
        ThreadSeen thread;
    };

    FakeCore();
    ~FakeCore();
    FakeCore(const FakeCore&) = delete;
    FakeCore& operator=(const FakeCore&) = delete;

    void reply(const QString& method, Reply reply);
    void fallback(const QString& method, Reply reply);
    void replyFor(const QString& method, const QJsonValue& params, Reply reply);
    void initReply(Reply reply);
    // Lets every held reply go, now and later.
    void release();
    // Lets the replies held until this gate go, now and later.
    void release(int gate);
    // No call is running but held ones, and every reply has been taken.
    bool quiet() const;
    // Runs the calling thread's event loop until count calls are held.
    bool waitHeld(int count, std::chrono::milliseconds timeout = wait_limit);

    // Also answers "file_len" and "export_file" for it when nothing is
    // scripted for the call.
    void file(const QString& bucket, const QString& file, QByteArray bytes);
    // The index-th read (from 0) returns -1, or at most count bytes.
    void failRead(int index);
    void shortRead(int index, std::int64_t count);
    // Runs on the reading thread before each read is served.
    void onRead(std::function<void()> hook);

    std::vector<Call> calls() const;
    std::vector<Init> inits() const;
    std::vector<Read> reads() const;
    // Replies handed out and not yet freed.
    std::size_t unfreed() const;

private:
    static char* init_fn(const char*) noexcept;
    static char* call_fn(const char*) noexcept;
    static std::int64_t read_fn(const char*, const char*, std::uint64_t, std::uint64_t, std::uint8_t*,
                                std::size_t) noexcept;
    static void free_fn(char*) noexcept;
    static void hw_fn(const char*, tb_hw_status_fn, tb_hw_create_fn, tb_hw_sign_fn, tb_hw_delete_fn) noexcept;

    Reply pick(const QString& method, const QJsonValue& params);
    std::optional<Reply> from_files(const QString& method, const QJsonValue& params);
    char* hand_out(const Reply& reply);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<QString, std::vector<Reply>> queued_;
    std::map<QString, Reply> fallbacks_;
    std::vector<std::tuple<QString, QJsonValue, Reply>> by_params_;
    std::optional<Reply> init_reply_;
    bool released_ = false;
    std::set<int> opened_;
    int held_ = 0;
    int in_flight_ = 0;
    std::set<char*> out_;
    std::map<std::pair<QString, QString>, QByteArray> files_;
    std::map<int, std::int64_t> read_limits_;  // -1: fail
    std::function<void()> read_hook_;
    std::vector<Call> calls_;
    std::vector<Init> inits_;
    std::vector<Read> reads_;
    app::CoreFunctions previous_;
};

}  // namespace tb::testing
