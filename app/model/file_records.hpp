// The records of the files feature, read leniently from the core's
// objects: a file of a bucket (also a trash entry), a bucket, and the
// banner shown over a bucket page. Plain values: copied, compared, hashed.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace tb::app {

class Clock;

class VaultFile {
    Q_GADGET
    QML_VALUE_TYPE(vaultFile)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString mime MEMBER mime)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(qint64 size MEMBER size)
    Q_PROPERTY(QString album READ albumText)
    Q_PROPERTY(bool hasThumb MEMBER hasThumb)
    Q_PROPERTY(QDateTime date READ date)
    Q_PROPERTY(QString symbol READ symbol)
    Q_PROPERTY(QString duration READ durationText)

public:
    QString id;
    QString name;
    QString mime = QStringLiteral("application/octet-stream");
    QString kind = QStringLiteral("other");
    qint64 size = 0;
    std::optional<QString> album;  // never empty; NFC
    std::optional<QDateTime> takenAt;
    std::optional<QDateTime> importedAt;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> durationMs;
    bool hasThumb = false;
    std::optional<QDateTime> trashedAt;

    // None only when "id" is not a text; a member of another type than
    // its own counts as missing.
    static std::optional<VaultFile> from(const QJsonObject& o);
    // Earlier than any real date: the date of a file without one.
    static QDateTime distantPast();

    // takenAt, else importedAt, else the distant past.
    QDateTime date() const;
    // The symbol drawn for a file without thumbnail.
    QString symbol() const;
    // "1:01" or "1:02:05"; none unless durationMs is above 0.
    std::optional<QString> duration() const;
    QString durationText() const { return duration().value_or(QString()); }
    QString albumText() const { return album.value_or(QString()); }
    // Whole days left of a keep period, rounded up, never below 0; the
    // period itself for a file not in the trash.
    qint64 daysLeft(qint64 days, const Clock& clock) const;

    bool operator==(const VaultFile&) const = default;
};
size_t qHash(const VaultFile& f, size_t seed = 0);

class FileBucket {
    Q_GADGET
    QML_VALUE_TYPE(fileBucket)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString kind MEMBER kind)
    Q_PROPERTY(QString location MEMBER location)
    Q_PROPERTY(QString place READ place)
    Q_PROPERTY(bool owned READ owned)

public:
    QString id;
    QString name;
    QString role = QStringLiteral("owner");
    QString kind = QStringLiteral("local");
    QString location;

    // None unless "id" and "name" are texts.
    static std::optional<FileBucket> from(const QJsonObject& o);
    bool owned() const { return role == QLatin1String("owner"); }
    // Where the bucket lives, in one line.
    QString place() const;

    bool operator==(const FileBucket&) const = default;
};
size_t qHash(const FileBucket& b, size_t seed = 0);

// What a banner's Undo puts back: these files of this bucket, from the
// trash.
struct FileUndo {
    QString bucket;
    QStringList ids;

    bool operator==(const FileUndo&) const = default;
};

class FileBanner {
    Q_GADGET
    QML_VALUE_TYPE(fileBanner)
    Q_PROPERTY(QUuid id MEMBER id)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool hasUndo READ hasUndo)

public:
    QUuid id = QUuid::createUuid();
    QString text;
    std::optional<FileUndo> undo;

    bool hasUndo() const { return undo.has_value(); }
    bool operator==(const FileBanner&) const = default;
};

}  // namespace tb::app
