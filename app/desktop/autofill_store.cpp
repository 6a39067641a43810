/*
 * Keeps the sealed files and their two keys, and does the cryptography for both directions. seal()
 * and open() mirror each other: both agree on a shared secret through derive(), then run gcm()
 * with the key and IV it gives. The coroutines read keys on the calling thread and pass file and
 * sealing work to a pool with a single thread, awaiting each piece before the next step. They copy
 * the shared state pointer first, so the pool and the folder name live on even if the store object
 * goes while they are suspended. Buffers with secrets are copied for the worker and each side
 * wipes its own.
 */
#include "autofill_store.hpp"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include "app_id.hpp"
#include "files.hpp"
#include "key_store.hpp"
#include "webauthn.hpp"

namespace tb::app {

// Shared by all copies of a store, so that they queue on the same worker.
struct AutofillStore::State {
    // Only a reference: the key store has to outlive each copy of the store and each coroutine
    // still holding this state.
    KeyStore& keys;
    QString dir;
    // One thread: the store's file and sealing work runs in call order.
    QThreadPool pool;
    State(KeyStore& k, QString d) : keys(k), dir(std::move(d)) {
        pool.setMaxThreadCount(1);
        // A negative timeout keeps the thread from ending when idle.
        pool.setExpiryTimeout(-1);
    }
};

namespace {

constexpr qsizetype key_len = 16;
constexpr qsizetype iv_len = 16;
// A larger outbox file is no save and is dropped unread.
constexpr qint64 most_outbox_file = 16 * 1024 * 1024;

// Frees an OpenSSL object with the function given as template argument, on each way out of a
// scope. A null pointer is allowed and is what a failed OpenSSL call leaves, so callers test the
// object before use.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    explicit Owned(T* raw = nullptr) : p(raw) {}
    ~Owned() {
        if (p) Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};
using Pkey = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using CipherCtx = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Kdf = Owned<EVP_KDF, EVP_KDF_free>;
using KdfCtx = Owned<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using Pkcs8 = Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

// Bytes that are wiped when they go.
struct Secret {
    QByteArray bytes;
    // Takes its full size at once and is filled through data(); growing it later could leave an
    // unwiped buffer behind.
    explicit Secret(qsizetype n) : bytes(n, '\0') {}
    ~Secret() { AutofillStore::wipe(bytes); }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
};

const unsigned char* bytes_of(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

bool is_p256(EVP_PKEY* key) {
    char group[32] = {};
    size_t len = 0;
    // OpenSSL knows this curve under both names, so either is accepted.
    return EVP_PKEY_is_a(key, "EC") &&
           EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) == 1 &&
           (std::strcmp(group, "prime256v1") == 0 || std::strcmp(group, "P-256") == 0);
}

// Reads a PKCS#8 key and gives null unless it is a P-256 one. The caller owns the result and puts
// it in a Pkey.
EVP_PKEY* private_key(const QByteArray& der) {
    const unsigned char* p = bytes_of(der);
    Pkcs8 info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size())));
    // The parser moves p past what it read, so p short of the end means trailing bytes, and such
    // input is refused.
    if (!info || p != bytes_of(der) + der.size()) return nullptr;
    EVP_PKEY* key = EVP_PKCS82PKEY(info.get());
    if (key && !is_p256(key)) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

// A P-256 public key from its uncompressed point, checked to be on the
// curve.
EVP_PKEY* public_key(const QByteArray& point) {
    // The uncompressed form is one byte 04 and two coordinates of 32 bytes: 1 + 32 + 32 = 65.
    if (point.size() != AutofillStore::point_len || point[0] != '\x04') return nullptr;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // An array and not a literal, because the parameter constructor takes a pointer to non-const
    // characters. The length 0 given with it means that the string is measured.
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(point.constData()),
                                          size_t(point.size())),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return nullptr;
    // open() feeds this function points taken from outbox files, so a point must be proved to lie
    // on the curve before our private key is used with it.
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        // The raw pointer has no owner yet, so it is freed by hand on this path.
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

std::optional<QByteArray> point_of(EVP_PKEY* key) {
    QByteArray point(AutofillStore::point_len, '\0');
    size_t len = 0;
    // On input the size is the room in the buffer, and len receives what was written. A compressed
    // point would have 33 bytes and another first byte, and is refused.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY,
                                        reinterpret_cast<unsigned char*>(point.data()), size_t(point.size()),
                                        &len) != 1 ||
        len != size_t(AutofillStore::point_len) || point[0] != '\x04')
        return std::nullopt;
    return point;
}

// ECDH of ours with theirs, then X9.63 with the ephemeral point as shared
// info: the AES key, then the IV.
bool derive(EVP_PKEY* ours, EVP_PKEY* theirs, const QByteArray& ephemeral_point, Secret& key_iv) {
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, ours, nullptr));
    Secret shared(32);
    // Goes in as the size of the buffer and comes out as the length of the secret, which for P-256
    // is the 32-byte x coordinate.
    size_t len = size_t(shared.bytes.size());
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs) != 1 ||
        EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != 32)
        return false;
    Kdf kdf(EVP_KDF_fetch(nullptr, "X963KDF", nullptr));
    KdfCtx kctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), 32),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(ephemeral_point.constData()),
                                          size_t(ephemeral_point.size())),
        OSSL_PARAM_construct_end(),
    };
    // The size of key_iv sets how much is derived; the callers ask for 16 + 16 = 32 bytes.
    return kctx && EVP_KDF_derive(kctx.get(), key_iv.data(), size_t(key_iv.bytes.size()), params) == 1;
}

// One routine for both directions. out needs room for in_len bytes; tag is written when sealing
// and read when opening.
bool gcm(bool sealing, const Secret& key_iv, const unsigned char* in, int in_len, unsigned char* out,
         unsigned char* tag) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const auto* k = bytes_of(key_iv.bytes);
    int len = 0, end = 0;
    // The cipher is set first without key or IV, because the IV length has to be changed from
    // GCM's default of 12 before the IV is handed over.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr, sealing ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(iv_len), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, k, k + key_len, -1) != 1)
        return false;
    if (!sealing && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(AutofillStore::tag_len), tag) != 1)
        return false;
    // Empty input skips this step and still gets a tag, so an empty plaintext can be sealed and
    // opened.
    if (in_len > 0 && EVP_CipherUpdate(ctx.get(), out, &len, in, in_len) != 1) return false;
    // When opening, this is where the tag is checked. By then out already holds decrypted bytes,
    // so a caller must discard them when the result is false.
    if (EVP_CipherFinal_ex(ctx.get(), out + len, &end) != 1) return false;
    return !sealing || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(AutofillStore::tag_len), tag) == 1;
}

// A copy sharing no buffer, for a worker to wipe.
QByteArray owned(const QByteArray& bytes) { return QByteArray(bytes.constData(), bytes.size()); }

QString file_in(const QString& dir, const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); }

AutofillStore::Failure failure(AutofillStore::Failure::Kind kind, QString text) { return {kind, std::move(text)}; }

// The folder with any missing parent, 0700.
std::optional<QString> make_folder(const QString& dir) {
    // The functions that make or write return the error text, and an empty optional for success.
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(dir)) return QStringLiteral("cannot make ") + dir;
    // Set on each call, so a folder that existed with wider permissions is narrowed too.
    if (::chmod(QFile::encodeName(dir).constData(), 0700) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}

void remove_entry(const QString& path) {
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder would count as one. Testing for the link
    // removes just the link and leaves what it points to alone.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// The outbox's entries by name, hidden ones and folders too.
QStringList outbox_files(const QString& dir) {
    const QDir outbox(file_in(dir, "outbox"));
    QStringList out;
    if (!outbox.exists()) return out;
    for (const QString& name :
         outbox.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
        out.append(outbox.filePath(name));
    // Sorted again by UTF-8 bytes, so the order in which entries reach the core does not depend on
    // locale or case rules: "B" (42 hex) comes before "a" (61 hex).
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName().toUtf8() < QFileInfo(b).fileName().toUtf8();
    });
    return out;
}

// Gives nothing for whatever is not a sealed JSON object or array, and takeOutbox() then deletes
// the file.
std::optional<QJsonValue> open_entry(const QString& path, const QByteArray& der) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly) || file.size() > most_outbox_file)
        return std::nullopt;
    // The file may have grown since its size was asked. Reading up to one byte over the limit of
    // 16777216 shows this without reading the rest.
    const QByteArray sealed = file.read(most_outbox_file + 1);
    if (sealed.size() > most_outbox_file) return std::nullopt;
    auto plain = AutofillStore::open(sealed, der);
    if (!plain) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*plain, &error);
    // Wiped before the parse result is looked at, so that both outcomes pass through here.
    AutofillStore::wipe(*plain);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    if (doc.isObject()) return QJsonValue(doc.object());
    if (doc.isArray()) return QJsonValue(doc.array());
    return std::nullopt;
}

}  // namespace

QString AutofillStore::Outbox::text() const {
    return QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

AutofillStore::AutofillStore(KeyStore& keys, QString dir) : state_(std::make_shared<State>(keys, std::move(dir))) {}

QString AutofillStore::defaultDir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(app_id) + QLatin1String("/autofill");
}

const QString& AutofillStore::dir() const { return state_->dir; }

void AutofillStore::wipe(QByteArray& bytes) {
    // A buffer shared with another copy is copied first, and only this one
    // wiped: hand the worker copies of its own (owned()).
    if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

std::optional<QByteArray> AutofillStore::makeKey() {
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) return std::nullopt;
    Pkcs8 info(EVP_PKEY2PKCS8(key.get()));
    if (!info) return std::nullopt;
    // The first call, without a buffer, only measures; the second writes.
    const int len = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
    if (len <= 0) return std::nullopt;
    QByteArray der(len, '\0');
    // A separate pointer, because the encoder moves it past the end of what it wrote.
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_PKCS8_PRIV_KEY_INFO(info.get(), &p) != len) return std::nullopt;
    return der;
}

// The private key exists in parsed form only within this call; the caller still has to wipe the
// DER it passed.
std::optional<QByteArray> AutofillStore::publicPoint(const QByteArray& der) {
    Pkey key(private_key(der));
    if (!key) return std::nullopt;
    return point_of(key.get());
}

std::optional<QByteArray> AutofillStore::seal(const QByteArray& plaintext, const QByteArray& point) {
    Pkey recipient(public_key(point));
    // A new key for each call, so the AES key and IV are not reused between messages and the same
    // plaintext seals to different bytes each time.
    Pkey ephemeral(EVP_EC_gen("P-256"));
    // gcm() takes its length as an int. The bound also leaves room for the point and the tag.
    if (!recipient || !ephemeral || plaintext.size() > INT_MAX - point_len - tag_len) return std::nullopt;
    auto epoint = point_of(ephemeral.get());
    Secret key_iv(key_len + iv_len);
    if (!epoint || !derive(ephemeral.get(), recipient.get(), *epoint, key_iv)) return std::nullopt;
    QByteArray out = *epoint;
    // For 100 bytes of plaintext the result has 65 + 100 + 16 = 181 bytes, with the ciphertext
    // starting at offset 65 and the tag at 165.
    out.resize(point_len + plaintext.size() + tag_len);
    auto* body = reinterpret_cast<unsigned char*>(out.data()) + point_len;
    if (!gcm(true, key_iv, bytes_of(plaintext), int(plaintext.size()), body, body + plaintext.size()))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> AutofillStore::open(const QByteArray& sealed, const QByteArray& der) {
    // 81 bytes is the shortest valid input, and it opens to an empty plaintext.
    if (sealed.size() < point_len + tag_len) return std::nullopt;
    const QByteArray epoint = sealed.left(point_len);
    Pkey ours(private_key(der));
    Pkey theirs(public_key(epoint));
    Secret key_iv(key_len + iv_len);
    if (!ours || !theirs || !derive(ours.get(), theirs.get(), epoint, key_iv)) return std::nullopt;
    // The reverse of the sum in seal(): 181 - 65 - 16 = 100.
    const qsizetype n = sealed.size() - point_len - tag_len;
    QByteArray plain(n, '\0');
    // A copy, as gcm() takes the tag through a non-const pointer.
    QByteArray tag = sealed.right(tag_len);
    if (!gcm(false, key_iv, bytes_of(sealed) + point_len, int(n), reinterpret_cast<unsigned char*>(plain.data()),
             reinterpret_cast<unsigned char*>(tag.data()))) {
        // The bytes were decrypted before the tag failed, so they must not reach the caller or
        // stay in memory.
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

QCoro::Task<std::optional<QByteArray>> AutofillStore::snapshotPrivateKey() {
    // Holds the state in the coroutine itself, so it stays valid after the store object is
    // destroyed.
    auto state = state_;
    QString account = QLatin1String(snapshotAccount);
    if (!state->keys.exists(account)) co_return std::nullopt;
    auto read = co_await state->keys.read(account);
    co_return read.data;
}

QCoro::Task<AutofillStore::Result<AutofillStore::Der>> AutofillStore::outboxPrivateKey(bool create) {
    QString account = QLatin1String(outboxAccount);
    co_return co_await key(state_, account, create, "outbox key");
}

// The account's key, read, or made and stored when missing and create
// holds; what names the key in a failure.
QCoro::Task<AutofillStore::Result<AutofillStore::Der>> AutofillStore::key(std::shared_ptr<State> state, QString account,
                                                                          bool create, const char* what) {
    if (state->keys.exists(account)) {
        auto read = co_await state->keys.read(account);
        if (read.data) co_return Der{*read.data};
        // A key that exists but cannot be read is a failure and no reason to make a new one: a new
        // outbox key could not open entries sealed to the former one.
        co_return std::unexpected(failure(Failure::Kind::Keyring, read.error.message));
    }
    // takeOutbox() counts on this kind to tell an absent key from a keyring error.
    if (!create) co_return std::unexpected(failure(Failure::Kind::NoKey, QLatin1String(what)));
    auto made = makeKey();
    if (!made) co_return std::unexpected(failure(Failure::Kind::Crypto, QLatin1String(what)));
    // The keyring gets a buffer of its own, which can be wiped after the write without touching
    // the key returned below. The caller has to wipe that one.
    QByteArray copy = owned(*made);
    auto refused = co_await state->keys.write(account, copy);
    wipe(copy);
    if (refused) {
        wipe(*made);
        co_return std::unexpected(failure(Failure::Kind::Crypto, refused->message));
    }
    co_return Der{*made};
}

QCoro::Task<AutofillStore::Result<void>> AutofillStore::update(QByteArray snapshotJSON) {
    auto state = state_;
    // Wipes the parameter on each return, early ones included. It cannot be done sooner, because
    // the JSON is decoded once more at the end.
    struct Wiped {
        QByteArray& bytes;
        ~Wiped() { wipe(bytes); }
    } wiped{snapshotJSON};
    const QString dir = state->dir;
    // The folder comes first, so a failure here leaves no new key in the keyring.
    auto folder = QtConcurrent::run(&state->pool, [dir] { return make_folder(dir); });
    if (auto refused = co_await folder)
        co_return std::unexpected(failure(Failure::Kind::NoContainer, *refused));

    QString account = QLatin1String(snapshotAccount);
    auto der = co_await key(state, account, true, "key");
    if (!der) co_return std::unexpected(der.error());
    const auto point = publicPoint(der->bytes);
    // Only the public point is needed for sealing, so the private key goes before the next
    // suspension.
    wipe(der->bytes);
    if (!point) co_return std::unexpected(failure(Failure::Kind::NoKey, QStringLiteral("snapshot key")));

    // The worker gets its own copy of the JSON to wipe, while the original stays on the calling
    // thread for decoding.
    auto sealing = QtConcurrent::run(&state->pool, [dir, json = owned(snapshotJSON), point = *point]() mutable {
        const auto sealed = seal(json, point);
        wipe(json);
        if (!sealed) return std::optional<QString>(QStringLiteral("encrypt"));
        auto done = files::write_atomic_or_error(file_in(dir, "snapshot.bin"), *sealed);
        if (!done) return std::optional<QString>(done.error().message);
        // Reached only after the new snapshot was written; on a failed write "pending" stays.
        QDir(file_in(dir, "pending")).removeRecursively();
        return std::optional<QString>();
    });
    auto written = co_await sealing;
    if (written) co_return std::unexpected(failure(Failure::Kind::File, *written));

    // Neither an unavailable outbox key nor a failed write of "outbox.pub" makes update() fail, as
    // the snapshot is already in place.
    if (auto outbox = co_await outboxPrivateKey(true)) {
        const auto outbox_point = publicPoint(outbox->bytes);
        wipe(outbox->bytes);
        if (outbox_point) {
            auto writing = QtConcurrent::run(&state->pool, [dir, p = *outbox_point] {
                (void)files::write_atomic(file_in(dir, "outbox.pub"), p);
            });
            co_await writing;
        }
    }

    const auto snapshot = Snapshot::decode(snapshotJSON);
    if (!snapshot) co_return std::unexpected(failure(Failure::Kind::Decode, QStringLiteral("snapshot")));
    // Published after the file is written, so the identities offered have a snapshot behind them.
    IdentityStore::shared().replaceAll(identities(*snapshot));
    co_return {};
}

QCoro::Task<AutofillStore::Result<AutofillStore::Outbox>> AutofillStore::takeOutbox() {
    auto state = state_;
    const QString dir = state->dir;
    auto listing = QtConcurrent::run(&state->pool, [dir] { return outbox_files(dir); });
    QStringList listed = co_await listing;
    // Returns before the keyring is asked, so an empty outbox costs no key access.
    if (listed.isEmpty()) co_return Outbox{};
    auto key = co_await outboxPrivateKey(false);
    // Without a key the files can be neither opened nor judged, so they are left where they are
    // and the outbox counts as empty.
    if (!key && key.error().kind == Failure::Kind::NoKey) co_return Outbox{};
    if (!key) co_return std::unexpected(key.error());
    auto opening = QtConcurrent::run(&state->pool, [listed, der = owned(key->bytes)]() mutable {
        Outbox opened;
        for (const QString& path : listed) {
            if (auto entry = open_entry(path, der)) {
                // Both lists grow together, which keeps index i of one matched to index i of the
                // other; Autofill::apply() relies on this to remove the right file.
                opened.files.append(path);
                opened.entries.append(*entry);
            } else {
                remove_entry(path);
            }
        }
        wipe(der);
        return opened;
    });
    Outbox out = co_await opening;
    // The worker wiped only its own copy of the key.
    wipe(key->bytes);
    co_return out;
}

QCoro::Task<> AutofillStore::remove(QStringList files) {
    auto state = state_;
    auto removing = QtConcurrent::run(&state->pool, [files] {
        for (const QString& path : files) remove_entry(path);
    });
    co_await removing;
}

QCoro::Task<> AutofillStore::clear() {
    auto state = state_;
    const QString dir = state->dir;
    // The outbox key is removed last among folder and keys. If the work stops partway, leftOver()
    // still finds the folder or that key, and a later run can finish.
    auto removing = QtConcurrent::run(&state->pool, [dir] { QDir(dir).removeRecursively(); });
    co_await removing;
    QString snapshot = QLatin1String(snapshotAccount), outbox = QLatin1String(outboxAccount);
    co_await state->keys.remove(snapshot);
    co_await state->keys.remove(outbox);
    IdentityStore::shared().removeAll();
}

QCoro::Task<> AutofillStore::dropSnapshot() {
    auto state = state_;
    const QString dir = state->dir;
    auto removing = QtConcurrent::run(&state->pool, [dir] {
        QFile::remove(file_in(dir, "snapshot.bin"));
        QFile::remove(file_in(dir, "outbox.pub"));
    });
    co_await removing;
    QString snapshot = QLatin1String(snapshotAccount);
    // The outbox key is left in place, since the entries still waiting can be opened only with it.
    // It also keeps leftOver() true, which lets a later unlocked run start although sharing is
    // off.
    co_await state->keys.remove(snapshot);
    IdentityStore::shared().removeAll();
}

bool AutofillStore::leftOver() const {
    // Answers at once on the calling thread, without waiting for the worker, because refresh()
    // needs it before its first suspension.
    return QFileInfo::exists(state_->dir) || state_->keys.exists(QLatin1String(outboxAccount));
}

}  // namespace tb::app
