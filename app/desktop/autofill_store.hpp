// The AutoFill folder that programs filling from Tambrel read: the sealed
// snapshot, the outbox key's public point, and the outbox they seal saves
// into; and the two P-256 keys, kept as PKCS#8 DER in the keyring.
//
// Sealing is ECIES over P-256: ECDH against a fresh ephemeral key, ANSI
// X9.63 KDF with SHA-256 over the shared secret with the ephemeral point as
// shared info giving the AES-128 key then a 16-byte IV, and AES-128-GCM
// without associated data; the sealed form is point || ciphertext || tag.
//
// The keyring and the making of a key are the main thread's; sealing,
// opening and the files run on the store's one worker thread, one
// operation at a time. Snapshot bytes and key DER are wiped once used.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <optional>

class QThreadPool;

namespace tb::app {

class KeyStore;

class AutofillStore {
public:
    static constexpr const char* snapshotAccount = "io.tambrel.autofill.snapshot.v1";
    static constexpr const char* outboxAccount = "io.tambrel.autofill.outbox.v1";
    static constexpr qsizetype point_len = 65;
    static constexpr qsizetype tag_len = 16;

    struct Failure {
        enum class Kind { Crypto, NoContainer, NoKey, File, Keyring, Decode };
        Kind kind;
        QString text;
        bool operator==(const Failure&) const = default;
    };
    template <class T>
    using Result = std::expected<T, Failure>;

    // The outbox entries opened, with the files they came from.
    struct Outbox {
        QStringList files;
        QJsonArray entries;
        // The entries as one compact JSON array.
        QString text() const;
    };

    // The folder and the keyring the keys live in.
    AutofillStore(KeyStore& keys, QString dir);
    // $XDG_DATA_HOME/io.tambrel.Tambrel/autofill.
    static QString defaultDir();
    const QString& dir() const;

    // Seals the snapshot to the snapshot key and writes "snapshot.bin",
    // removes "pending", writes "outbox.pub", then publishes the snapshot's
    // identities; both keys are made when missing. The bytes are wiped.
    QCoro::Task<Result<void>> update(QByteArray snapshotJSON);
    // Opens the outbox. Files that cannot be read, opened or parsed are
    // deleted at once; the others stay until remove(). Without the folder
    // or the outbox key, nothing.
    QCoro::Task<Result<Outbox>> takeOutbox();
    // Deletes those outbox files.
    QCoro::Task<> remove(QStringList files);
    // The folder, both keys and the published identities go.
    QCoro::Task<> clear();
    // What sharing made for the reader goes: "snapshot.bin", "outbox.pub"
    // and the snapshot key. The outbox and its key stay.
    QCoro::Task<> dropSnapshot();
    // The folder or the outbox key is there.
    bool leftOver() const;

    // The keys, as PKCS#8 DER. The snapshot key: none when missing or
    // unreadable. The outbox key, made when missing and create holds: a
    // missing one fails with NoKey.
    QCoro::Task<std::optional<QByteArray>> snapshotPrivateKey();
    struct Der {
        QByteArray bytes;
    };
    QCoro::Task<Result<Der>> outboxPrivateKey(bool create);

    // A new P-256 key as PKCS#8 DER.
    static std::optional<QByteArray> makeKey();
    // Its public half as the uncompressed point (65 bytes, 04 X Y).
    static std::optional<QByteArray> publicPoint(const QByteArray& der);
    // None when the point is not on P-256 or no randomness was had.
    static std::optional<QByteArray> seal(const QByteArray& plaintext, const QByteArray& point);
    // None when the point is off the curve or the tag is wrong.
    static std::optional<QByteArray> open(const QByteArray& sealed, const QByteArray& der);
    // Zeroes the bytes in place.
    static void wipe(QByteArray& bytes);

private:
    struct State;
    static QCoro::Task<Result<Der>> key(std::shared_ptr<State> state, QString account, bool create, const char* what);
    std::shared_ptr<State> state_;
};

}  // namespace tb::app
