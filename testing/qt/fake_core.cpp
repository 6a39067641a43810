/*
 * Puts five static functions in place of the core's and routes them to the one live FakeCore,
 * which answers from scripts and logs what it was asked. A call parses its JSON request, picks a
 * reply, may wait or sleep, and hands out a malloc'd buffer that stays in out_ until the free
 * function takes it back. Scripts, logs and counters are shared between the test and the gateway's
 * threads under mutex_; changed_ wakes held calls and the destructor. The destructor lets held
 * calls go and waits for outstanding work before it restores the previous functions.
 */
#include "fake_core.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tb::testing {
namespace {

// The table's functions are static and get no object pointer, so they find their object here.
std::atomic<FakeCore*> current{nullptr};

FakeCore& fake() {
    FakeCore* f = current.load();
    if (!f) std::abort();  // the gateway called a fake that is gone
    return *f;
}

}  // namespace

// Must run on the thread it describes, since the name, stack size and main flag are all the
// caller's own.
ThreadSeen this_thread_seen() {
    ThreadSeen seen;
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = QString::fromUtf8(name);
    pthread_attr_t attr;
    // If the attributes can't be read, stack stays 0.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &seen.stack);
        pthread_attr_destroy(&attr);
    }
    auto* app = QCoreApplication::instance();
    // With no QCoreApplication there is no main thread to compare with, and main is false.
    seen.main = app && QThread::currentThread() == app->thread();
    return seen;
}

FakeCore::Reply FakeCore::Reply::ok(QJsonValue value) {
    Reply r;
    r.value = std::move(value);
    return r;
}
FakeCore::Reply FakeCore::Reply::fail(QString error, QString code) {
    Reply r;
    r.form = Form::Error;
    r.error = std::move(error);
    r.code = std::move(code);
    return r;
}
FakeCore::Reply FakeCore::Reply::text(QByteArray raw) {
    Reply r;
    r.form = Form::Raw;
    r.raw = std::move(raw);
    return r;
}
FakeCore::Reply FakeCore::Reply::none() {
    Reply r;
    r.form = Form::Null;
    return r;
}
// Works on a copy, so the modifiers chain: ok(1).hold().after(50ms) is held first and sleeps its
// 50 ms only once released.
FakeCore::Reply FakeCore::Reply::after(std::chrono::milliseconds d) const {
    Reply r = *this;
    r.delay = d;
    return r;
}
FakeCore::Reply FakeCore::Reply::hold() const {
    Reply r = *this;
    r.held = true;
    return r;
}

// Gate 0 means no gate: holdUntil(0) behaves as hold() and waits for release() without a number.
FakeCore::Reply FakeCore::Reply::holdUntil(int gate) const {
    Reply r = hold();
    r.gate = gate;
    return r;
}

FakeCore::FakeCore() {
    FakeCore* expected = nullptr;
    // current is set before the table is swapped, so a call that arrives at once already finds its
    // object.
    if (!current.compare_exchange_strong(expected, this)) std::abort();  // one fake at a time
    previous_ = app::set_core_functions({&init_fn, &call_fn, &read_fn, &free_fn, &hw_fn});
}

FakeCore::~FakeCore() {
    // Held calls count as in flight, so without this the wait below would run to its limit.
    release();
    {
        // Gateway threads free their reply after the call returns: wait for
        // both before the real functions come back.
        std::unique_lock lock(mutex_);
        // The limit turns a leaked reply into a test failure instead of a hang.
        bool settled = changed_.wait_for(lock, std::chrono::seconds(30), [&] { return in_flight_ == 0 && out_.empty(); });
        EXPECT_TRUE(settled) << in_flight_ << " calls still running, " << out_.size() << " replies never freed";
    }
    app::set_core_functions(previous_);
    current.store(nullptr);
}

// in_flight_ includes the held calls: 2 in flight with 2 held is quiet, 3 with 2 held is not. A
// call sleeping through its delay is in flight but not held.
bool FakeCore::quiet() const {
    std::lock_guard lock(mutex_);
    return in_flight_ == held_ && out_.empty();
}

// Each queued reply serves one call; fallbacks and replies by parameters serve any number.
void FakeCore::reply(const QString& method, Reply reply) {
    std::lock_guard lock(mutex_);
    queued_[method].push_back(std::move(reply));
}
void FakeCore::fallback(const QString& method, Reply reply) {
    std::lock_guard lock(mutex_);
    fallbacks_.insert_or_assign(method, std::move(reply));
}
// Entries are tried in the order added, so a second one for the same method and parameters is
// never reached.
void FakeCore::replyFor(const QString& method, const QJsonValue& params, Reply reply) {
    std::lock_guard lock(mutex_);
    by_params_.emplace_back(method, params, std::move(reply));
}
void FakeCore::initReply(Reply reply) {
    std::lock_guard lock(mutex_);
    init_reply_ = std::move(reply);
}
void FakeCore::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void FakeCore::release(int gate) {
    std::lock_guard lock(mutex_);
    opened_.insert(gate);
    changed_.notify_all();
}
bool FakeCore::waitHeld(int count, std::chrono::milliseconds timeout) {
    // The event loop runs meanwhile: a task may reach its call only after
    // resuming there.
    return QTest::qWaitFor(
        [&] {
            // Locked only for each check: call_fn needs the mutex to raise held_ while the event
            // loop runs.
            std::lock_guard lock(mutex_);
            return held_ >= count;
        },
        int(timeout.count()));
}

void FakeCore::file(const QString& bucket, const QString& file, QByteArray bytes) {
    std::lock_guard lock(mutex_);
    files_.insert_or_assign({bucket, file}, std::move(bytes));
}
// Shares one entry per index with shortRead(), so the later of the two wins.
void FakeCore::failRead(int index) {
    std::lock_guard lock(mutex_);
    read_limits_[index] = -1;
}
void FakeCore::shortRead(int index, std::int64_t count) {
    std::lock_guard lock(mutex_);
    read_limits_[index] = count;
}
void FakeCore::onRead(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    read_hook_ = std::move(hook);
}

// Returns a copy, as other threads may append to the log while the test looks at it.
std::vector<FakeCore::Call> FakeCore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
std::vector<FakeCore::Init> FakeCore::inits() const {
    std::lock_guard lock(mutex_);
    return inits_;
}
std::vector<FakeCore::Read> FakeCore::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}
std::size_t FakeCore::unfreed() const {
    std::lock_guard lock(mutex_);
    return out_.size();
}

// The caller holds mutex_. Parameters must be equal as whole JSON values, so one extra member is a
// miss. Files rank above fallbacks: a fallback for "file_len" answers only for files that were not
// added.
FakeCore::Reply FakeCore::pick(const QString& method, const QJsonValue& params) {
    for (const auto& [m, p, reply] : by_params_)
        if (m == method && p == params) return reply;
    if (auto q = queued_.find(method); q != queued_.end() && !q->second.empty()) {
        Reply reply = q->second.front();
        q->second.erase(q->second.begin());
        return reply;
    }
    if (auto served = from_files(method, params)) return *served;
    if (auto f = fallbacks_.find(method); f != fallbacks_.end()) return f->second;
    ADD_FAILURE() << "the fake core has no reply for \"" << method.toStdString() << "\"";
    return Reply::fail(QStringLiteral("unscripted method ") + method);
}

// "file_len" and "export_file" of an in-memory file: its length, and its
// bytes written to "dest".
std::optional<FakeCore::Reply> FakeCore::from_files(const QString& method, const QJsonValue& params) {
    if (method != QLatin1String("file_len") && method != QLatin1String("export_file")) return std::nullopt;
    const QJsonObject p = params.toObject();
    auto found = files_.find({p.value(QStringLiteral("bucket")).toString(), p.value(QStringLiteral("file")).toString()});
    // Not an error here: pick() goes on to the fallback.
    if (found == files_.end()) return std::nullopt;
    if (method == QLatin1String("file_len")) return Reply::ok(qint64(found->second.size()));
    QFile dest(p.value(QStringLiteral("dest")).toString());
    if (!dest.open(QIODevice::WriteOnly) || dest.write(found->second) != found->second.size())
        return Reply::fail(QStringLiteral("io error: ") + dest.errorString());
    return Reply::ok();
}

// Writes the reply text into a buffer of the kind tb_free takes back.
char* FakeCore::hand_out(const Reply& reply) {
    QByteArray text;
    switch (reply.form) {
        // Null never enters out_, so nothing has to be freed for it.
        case Reply::Form::Null: return nullptr;
        case Reply::Form::Raw: text = reply.raw; break;
        case Reply::Form::Value: {
            // {"ok": value} written by hand so any value, null included, fits.
            QJsonObject o{{QStringLiteral("ok"), reply.value}};
            text = QJsonDocument(o).toJson(QJsonDocument::Compact);
            break;
        }
        case Reply::Form::Error: {
            QJsonObject o{{QStringLiteral("error"), reply.error}};
            if (!reply.code.isEmpty()) o.insert(QStringLiteral("code"), reply.code);
            text = QJsonDocument(o).toJson(QJsonDocument::Compact);
            break;
        }
    }
    // The extra byte carries the terminating NUL: {"ok":null} is 11 characters in a 12-byte
    // buffer. It must be malloc, because free_fn() uses std::free.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.constData(), text.size() + 1);
    out_.insert(out);
    return out;
}

// Uses only the form and content of the scripted reply; hold and delay take effect in call_fn()
// alone.
char* FakeCore::init_fn(const char* dir) noexcept {
    FakeCore& f = fake();
    std::lock_guard lock(f.mutex_);
    f.inits_.push_back({QString::fromUtf8(dir ? dir : ""), this_thread_seen()});
    return f.hand_out(f.init_reply_.value_or(Reply::ok()));
}

char* FakeCore::call_fn(const char* request) noexcept {
    FakeCore& f = fake();
    QByteArray text(request ? request : "");
    // A null or malformed request becomes an empty object, so it is logged and looked up with an
    // empty method name.
    auto envelope = QJsonDocument::fromJson(text).object();
    QString method = envelope.value(QStringLiteral("method")).toString();
    QJsonValue params = envelope.value(QStringLiteral("params"));
    std::unique_lock lock(f.mutex_);
    ++f.in_flight_;
    f.calls_.push_back({method, params, text, this_thread_seen()});
    Reply reply = f.pick(method, params);
    if (reply.held) {
        ++f.held_;
        f.changed_.notify_all();
        // Waiting gives up the mutex, so other calls and the test can go on. A reply held until
        // gate 2 leaves on release(2) or release(), not on release(1), and doesn't wait at all if
        // that has already happened.
        f.changed_.wait(lock, [&] { return f.released_ || (reply.gate != 0 && f.opened_.contains(reply.gate)); });
        --f.held_;
    }
    if (reply.delay.count() > 0) {
        // Sleeps unlocked so that other calls can overlap this one.
        lock.unlock();
        std::this_thread::sleep_for(reply.delay);
        lock.lock();
    }
    // The reply enters out_ and the call leaves in_flight_ under one lock, so quiet() and the
    // destructor can't see a moment with neither.
    char* out = f.hand_out(reply);
    --f.in_flight_;
    f.changed_.notify_all();
    return out;
}

std::int64_t FakeCore::read_fn(const char* bucket, const char* file, std::uint64_t offset, std::uint64_t length,
                               std::uint8_t* dest, std::size_t capacity) noexcept {
    FakeCore& f = fake();
    std::function<void()> hook;
    int index;
    {
        std::lock_guard lock(f.mutex_);
        // The index and the log entry are taken under one lock, so concurrent reads get different
        // indices. Failed reads use one up too.
        index = int(f.reads_.size());
        f.reads_.push_back({QString::fromUtf8(bucket), QString::fromUtf8(file), offset, length, capacity,
                            this_thread_seen()});
        hook = f.read_hook_;
    }
    // Runs unlocked, so the hook may call file() or failRead(). Files and limits are looked up
    // afterwards, so such a change already applies to this read.
    if (hook) hook();
    std::lock_guard lock(f.mutex_);
    auto found = f.files_.find({QString::fromUtf8(bucket), QString::fromUtf8(file)});
    auto limit = f.read_limits_.find(index);
    if (found == f.files_.end() || (limit != f.read_limits_.end() && limit->second < 0)) return -1;
    const QByteArray& bytes = found->second;
    std::uint64_t size = std::uint64_t(bytes.size());
    // Reading 4 bytes at offset 8 of a 10-byte file gives 2. An offset at or past the end gives 0,
    // which also keeps size - offset from wrapping.
    std::uint64_t n = offset >= size ? 0 : std::min<std::uint64_t>({length, capacity, size - offset});
    if (limit != f.read_limits_.end()) n = std::min<std::uint64_t>(n, std::uint64_t(limit->second));
    if (n) std::memcpy(dest, bytes.constData() + offset, n);
    return std::int64_t(n);
}

void FakeCore::free_fn(char* reply) noexcept {
    if (!reply) return;
    FakeCore& f = fake();
    std::lock_guard lock(f.mutex_);
    // An unknown pointer is reported and not passed to std::free, which could corrupt the heap.
    if (f.out_.erase(reply) == 0) {
        ADD_FAILURE() << "a reply was freed twice, or was not the core's";
        return;
    }
    std::free(reply);
    // The destructor may be waiting for out_ to empty.
    f.changed_.notify_all();
}

void FakeCore::hw_fn(const char*, tb_hw_status_fn, tb_hw_create_fn, tb_hw_sign_fn, tb_hw_delete_fn) noexcept {
    ADD_FAILURE() << "the front end registered a hardware-key provider";
}

}  // namespace tb::testing
