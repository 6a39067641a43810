// DecryptedCopy: "Save a Copy" of a stored file. The files model writes the
// decrypted copy alone in a private folder, the save dialog asks where it
// goes, the copy moves there, and its folder is deleted whatever the
// outcome: after a cancel, a failed move, and when the helper goes first.
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "app_error.hpp"
#include "file_records.hpp"
#include "save_dialog.hpp"

namespace tb::app {

class DecryptedCopy : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A copy is made or waits for the dialog.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit DecryptedCopy(QObject* parent = nullptr);
    ~DecryptedCopy() override;

    // A copy still waiting for its dialog is dropped first. A failed export
    // goes to the files model's error alert.
    Q_INVOKABLE void save(const tb::app::VaultFile& file, const QString& bucket);
    bool busy() const { return busy_; }
    // The copy waiting for the dialog's answer; empty when none.
    const QString& waiting() const { return copy_; }

signals:
    void busyChanged();
    // The copy is gone: moved, dropped or never made.
    void done();

private:
    QCoro::Task<> run(VaultFile file, QString bucket, quint64 attempt);
    void answered(std::optional<QString> path);
    void discard();
    void setBusy(bool busy);

    QString copy_;
    std::unique_ptr<SaveDialogs::Request> request_;
    quint64 attempt_ = 0;
    bool busy_ = false;
};

// Moves the file: a rename, or on another file system a copy written to
// disk (0600) and then the original removed. A failed copy leaves no
// partial file at to and the original in place.
Expected<void> move_file(const QString& from, const QString& to);
// Deletes the folder holding path, and everything in it; errors ignored.
void delete_copy_folder(const QString& path);

}  // namespace tb::app
