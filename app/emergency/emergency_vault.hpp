// The emergency viewer's model: the vaults, items and files an owner left
// a trusted contact, opened read-only through the grant. One per window,
// main thread only; nothing here changes the owner's data, the only write
// is a decrypted copy the user asked for.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "file_records.hpp"
#include "records.hpp"

namespace tb::app {

// The grant a window opens: the contact record's id and the owner's
// e-mail as the contact list shows it.
struct EmergencyTarget {
    QString id;
    QString who;
    bool operator==(const EmergencyTarget&) const = default;
};
size_t qHash(const EmergencyTarget& t, size_t seed = 0);

// What the sidebar selects.
struct EmergencySection {
    enum class Kind { all, vault, bucket };
    Kind kind = Kind::all;
    QString id;  // empty for all

    static EmergencySection all() { return {}; }
    static EmergencySection vault(QString id) { return {Kind::vault, std::move(id)}; }
    static EmergencySection bucket(QString id) { return {Kind::bucket, std::move(id)}; }
    bool operator==(const EmergencySection&) const = default;
};
size_t qHash(const EmergencySection& s, size_t seed = 0);

struct EmergencyBucket {
    QString id;  // empty when the record had none
    QString title;
    QList<VaultFile> files;  // not trashed, newest first
    bool operator==(const EmergencyBucket&) const = default;
};

struct EmergencyGroup {
    QString title;
    QList<Entry> items;
};

// An already sorted list cut into runs of neighbours with the same
// initial; "#" for names that start with no letter.
QList<EmergencyGroup> emergencyGroups(const QList<Entry>& items);

// "1.5 MB · Trips": the size, and the album when there is one.
QString emergencyFileLine(const VaultFile& file);

class EmergencyVault : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the emergency window")
    Q_PROPERTY(QString grantID READ grantID CONSTANT)
    Q_PROPERTY(QString who READ who CONSTANT)
    Q_PROPERTY(QString ownerEmail READ ownerEmailText NOTIFY loadChanged)
    Q_PROPERTY(QString safetyNumber READ safetyNumberText NOTIFY loadChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY loadChanged)
    Q_PROPERTY(QVariantList vaults READ vaultList NOTIFY loadChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY loadChanged)
    // One map per bucket: id, title, files (VaultFile values).
    Q_PROPERTY(QVariantList buckets READ bucketList NOTIFY filesChanged)
    Q_PROPERTY(bool filesReady READ filesReady NOTIFY filesChanged)
    Q_PROPERTY(bool filesLoaded READ filesLoaded NOTIFY filesChanged)
    Q_PROPERTY(QString filesProblem READ filesProblemText NOTIFY filesChanged)
    Q_PROPERTY(QString saving READ savingText NOTIFY savingChanged)

public:
    explicit EmergencyVault(EmergencyTarget target, QObject* parent = nullptr);

    // Grant id to target; main thread only. The settings tab adds one
    // before it opens a window; the window removes its own as it goes.
    static QHash<QString, EmergencyTarget>& targets();

    const EmergencyTarget& target() const { return target_; }
    QString grantID() const { return target_.id; }
    QString who() const { return target_.who; }

    const QList<Vault>& vaults() const { return vaults_; }
    const QList<Entry>& entries() const { return entries_; }
    const std::optional<QString>& ownerEmail() const { return ownerEmail_; }
    const std::optional<QString>& safetyNumber() const { return safetyNumber_; }
    bool loaded() const { return loaded_; }
    const std::optional<QString>& problem() const { return problem_; }
    const QList<EmergencyBucket>& buckets() const { return buckets_; }
    bool filesReady() const { return filesReady_; }
    bool filesLoaded() const { return filesLoaded_; }
    const std::optional<QString>& filesProblem() const { return filesProblem_; }
    const std::optional<QString>& saving() const { return saving_; }

    // Opens the grant ("emergency_open"); never throws. A failure leaves
    // the lists as they were and sets problem.
    QCoro::Task<> load();
    // Lists the buckets ("emergency_files"); never throws.
    QCoro::Task<> loadFiles();

    QList<Entry> entries(const EmergencySection& in) const;
    QString title(const EmergencySection& of) const;
    std::optional<EmergencyBucket> bucket(const QString& id) const;

    // The file's thumbnail, none without asking for a file that has none.
    // Kept once decoded; failures are asked again next time.
    QCoro::Task<std::optional<QImage>> thumbnail(QString bucket, VaultFile file);
    // Never fetches.
    std::optional<QImage> cachedThumbnail(const QString& bucket, const QString& file) const;
    // Asks where to save a decrypted copy and has the core write it; one
    // at a time, a second call while one runs does nothing.
    QCoro::Task<> save(VaultFile file, QString bucket);
    // The name the save dialog proposes.
    static QString proposedName(const QString& name);

    Q_INVOKABLE void saveFile(const QString& bucket, const QString& fileID);

    QString ownerEmailText() const { return ownerEmail_.value_or(QString()); }
    QString safetyNumberText() const { return safetyNumber_.value_or(QString()); }
    QString problemText() const { return problem_.value_or(QString()); }
    QString filesProblemText() const { return filesProblem_.value_or(QString()); }
    QString savingText() const { return saving_.value_or(QString()); }
    QVariantList vaultList() const;
    int entryCount() const { return int(entries_.size()); }
    QVariantList bucketList() const;

signals:
    void loadChanged();
    void filesChanged();
    void savingChanged();
    void thumbnailArrived(const QString& key);

private:
    void read(const QJsonObject& reply);
    void setSaving(std::optional<QString> saving);

    const EmergencyTarget target_;
    QList<Vault> vaults_;
    QList<Entry> entries_;
    std::optional<QString> ownerEmail_;
    std::optional<QString> safetyNumber_;
    bool loaded_ = false;
    std::optional<QString> problem_;
    QList<EmergencyBucket> buckets_;
    bool filesReady_ = true;
    bool filesLoaded_ = false;
    std::optional<QString> filesProblem_;
    std::optional<QString> saving_;
    QHash<QString, QImage> thumbs_;
};

}  // namespace tb::app
