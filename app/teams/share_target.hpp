// What a share link is made for: an item as the front end holds it, or a
// file of a bucket. A plain value compared and hashed by its whole
// content; matches() picks a target's records out of "link_list".
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <variant>

#include "file_records.hpp"
#include "records.hpp"

namespace tb::app {

class ShareTarget {
    Q_GADGET
    QML_VALUE_TYPE(shareTarget)
    Q_PROPERTY(bool isFile READ isFile)
    Q_PROPERTY(QString name READ name)

public:
    struct File {
        QString bucket;
        VaultFile file;
        bool operator==(const File&) const = default;
    };

    ShareTarget() = default;
    static ShareTarget item(Entry entry);
    static ShareTarget file(QString bucket, VaultFile file);

    bool isFile() const { return std::holds_alternative<File>(value_); }
    // Null unless the target is of that case.
    const Entry* entry() const { return std::get_if<Entry>(&value_); }
    const File* sharedFile() const { return std::get_if<File>(&value_); }
    // An item's raw "name" ("" unless a text), a file's name.
    QString name() const;
    std::size_t index() const { return value_.index(); }

    // Whether a "link_list" record was made for this target; texts compare
    // by their NFC forms, case and blanks kept.
    bool matches(const QJsonObject& record) const;

    bool operator==(const ShareTarget&) const = default;

private:
    explicit ShareTarget(std::variant<Entry, File> value) : value_(std::move(value)) {}

    std::variant<Entry, File> value_;
};
size_t qHash(const ShareTarget& t, size_t seed = 0);

// The two ways QML makes a target.
class ShareTargets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE tb::app::ShareTarget item(const tb::app::Entry& entry) const { return ShareTarget::item(entry); }
    Q_INVOKABLE tb::app::ShareTarget file(const QString& bucket, const tb::app::VaultFile& file) const {
        return ShareTarget::file(bucket, file);
    }
};

}  // namespace tb::app
