// The Import and Export page of Settings: a file of another password
// manager (or an earlier export) previewed by the core, opened with its
// password when it has one, and imported; and every vault exported as an
// encrypted file, CSV or JSON, saved where the user says. The page holds
// view state only; the core reads and writes the vaults. Main thread only;
// one per page.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "files.hpp"
#include "save_dialog.hpp"

namespace tb::app {

class AppModel;
class Vault;
struct AppError;

// An exported file's bytes while the save dialog is open; wiped when
// dropped.
class DataFile {
public:
    explicit DataFile(QByteArray data);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;
    const QByteArray& data() const { return data_; }

private:
    QByteArray data_;
};

// The chosen import file: its last path component and its whole content as
// base64url without padding.
struct ImportFile {
    QString name;
    QString b64;
};

class DataView : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DataViewModel)
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    Q_PROPERTY(QString report READ reportText NOTIFY reportChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY reportChanged)
    Q_PROPERTY(QString format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(QString exportPassword READ exportPassword WRITE setExportPassword NOTIFY exportPasswordChanged)
    Q_PROPERTY(bool hasExported READ hasExported NOTIFY exportedChanged)
    Q_PROPERTY(QString exportName READ exportName NOTIFY exportNameChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(QString exportNote READ exportNoteText NOTIFY exportNoteChanged)
    // Read from the preview.
    Q_PROPERTY(int count READ count NOTIFY previewChanged)
    Q_PROPERTY(bool needsPassword READ needsPassword NOTIFY previewChanged)
    Q_PROPERTY(bool hasGroups READ hasGroups NOTIFY previewChanged)
    Q_PROPERTY(QString label READ label NOTIFY previewChanged)
    // Each a map with "title" and "count".
    Q_PROPERTY(QVariantList groups READ groupRows NOTIFY previewChanged)
    // 0 when the row is not shown.
    Q_PROPERTY(int withTotp READ withTotp NOTIFY previewChanged)
    Q_PROPERTY(int skipped READ skipped NOTIFY previewChanged)
    Q_PROPERTY(bool plainText READ plainText NOTIFY previewChanged)
    Q_PROPERTY(QString importText READ importText NOTIFY previewChanged)
    // Each a map with "id" and "title".
    Q_PROPERTY(QVariantList places READ placeRows NOTIFY placesChanged)
    Q_PROPERTY(int items READ items NOTIFY itemsChanged)
    Q_PROPERTY(QString exportText READ exportText NOTIFY itemsChanged)
    // Each a map with "id" and "title", in the picker's order.
    Q_PROPERTY(QVariantList formats READ formats CONSTANT)

public:
    // Which rows the import section shows: "Choose a File…", the password
    // step, or the preview with its buttons.
    enum class Stage { Idle, Locked, Ready };
    Q_ENUM(Stage)

    // The core refuses a larger file to import; one this size is not read.
    static constexpr qint64 largest_import = qint64(256) << 20;

    explicit DataView(QObject* parent = nullptr);
    ~DataView() override;

    QObject* modelObject() const;
    void setModel(QObject* model);
    // Test seam: the calls the save goes through.
    void setFileOps(const files::FileOps* ops) { ops_ = ops; }

    Stage stage() const;
    bool picking() const { return picking_; }
    const std::optional<ImportFile>& file() const { return file_; }
    QString fileName() const { return file_ ? file_->name : QString(); }
    const std::optional<QJsonObject>& preview() const { return preview_; }
    const QString& password() const { return password_; }
    void setPassword(const QString& password);
    const QString& target() const { return target_; }
    void setTarget(const QString& target);
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }
    const std::optional<QString>& report() const { return report_; }
    QString reportText() const { return report_.value_or(QString()); }
    bool hasReport() const { return report_.has_value(); }
    const QString& format() const { return format_; }
    void setFormat(const QString& format);
    const QString& exportPassword() const { return exportPassword_; }
    void setExportPassword(const QString& password);
    const DataFile* exported() const { return exported_.get(); }
    bool hasExported() const { return exported_ != nullptr; }
    const QString& exportName() const { return exportName_; }
    bool saving() const { return saving_; }
    const std::optional<QString>& exportNote() const { return exportNote_; }
    QString exportNoteText() const { return exportNote_.value_or(QString()); }

    int count() const;
    bool needsPassword() const;
    // True also without a preview.
    bool hasGroups() const;
    QString label() const;
    QVariantList groupRows() const;
    int withTotp() const;
    int skipped() const;
    bool plainText() const;
    QString importText() const;
    // The vaults an import may write into: every vault but those whose role
    // is exactly "read", in the model's order.
    QVariantList placeRows() const;
    QList<Vault> places() const;
    int items() const;
    QString exportText() const;
    static QVariantList formats();
    // The parameters of both import commands.
    QJsonObject params() const;

    // "Choose a File…": clears the report and the problem, then asks for
    // any file.
    Q_INVOKABLE void choose();
    // "Open": the preview again, with the typed password.
    Q_INVOKABLE void pressOpen();
    Q_INVOKABLE void pressImport();
    // "Cancel", and after an import: forgets the chosen file.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void pressExport();

    // Reads the file whole and asks for its preview.
    QCoro::Task<> open(QString path);
    QCoro::Task<> look();
    QCoro::Task<> run();
    // "export" is a keyword: the export of every vault, then the save.
    QCoro::Task<> exportFile();

signals:
    void modelChanged();
    void stageChanged();
    void pickingChanged();
    void fileChanged();
    void previewChanged();
    void passwordChanged();
    void targetChanged();
    void busyChanged();
    void problemChanged();
    void reportChanged();
    void formatChanged();
    void exportPasswordChanged();
    void exportedChanged();
    void exportNameChanged();
    void savingChanged();
    void exportNoteChanged();
    void placesChanged();
    void itemsChanged();

private:
    QString explain(const AppError& error) const;
    void setPicking(bool picking);
    void setFile(std::optional<ImportFile> file);
    void setPreview(std::optional<QJsonObject> preview);
    void setBusy(bool busy);
    void setProblem(std::optional<QString> problem);
    void setReport(std::optional<QString> report);
    void setExported(std::unique_ptr<DataFile> file);
    void setExportName(const QString& name);
    void setSaving(bool saving);
    void setExportNote(std::optional<QString> note);
    void saved(std::optional<QString> path);

    QPointer<AppModel> model_;
    QList<QMetaObject::Connection> connections_;
    const files::FileOps* ops_ = &files::FileOps::system();
    bool picking_ = false;
    std::optional<ImportFile> file_;
    std::optional<QJsonObject> preview_;
    QString password_;
    QString target_;
    bool busy_ = false;
    std::optional<QString> problem_;
    std::optional<QString> report_;
    QString format_ = QStringLiteral("tambrel");
    QString exportPassword_;
    std::unique_ptr<DataFile> exported_;
    QString exportName_;
    bool saving_ = false;
    std::optional<QString> exportNote_;
    // The open dialogs, if any; dropping one closes it.
    std::unique_ptr<SaveDialogs::Request> picker_;
    std::unique_ptr<SaveDialogs::Request> saver_;
};

}  // namespace tb::app
