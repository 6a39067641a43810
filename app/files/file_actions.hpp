// FileActions: the files model's actions as the files views start them,
// each as a task of its own on the main thread that nobody awaits.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "file_records.hpp"
#include "shared.hpp"

namespace tb::app {

class FileActions : public QObject, public Shared<FileActions> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FileActions(QObject* parent) : QObject(parent) {}

    // Space separators and tabs off both ends; line breaks stay.
    Q_INVOKABLE static QString trimmed(const QString& text);
    // Nothing for a name blank once trimmed.
    Q_INVOKABLE void rename(const tb::app::VaultFile& file, const QString& bucket, const QString& name);
    // A blank album takes the file out of its album.
    Q_INVOKABLE void moveToAlbum(const tb::app::VaultFile& file, const QString& bucket, const QString& album);
    Q_INVOKABLE void trash(const tb::app::VaultFile& file, const QString& bucket);
    Q_INVOKABLE void undo(const tb::app::FileBanner& banner);
};

}  // namespace tb::app
