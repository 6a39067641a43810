// The new-bucket sheet: creates a bucket (no bucket given) or moves one
// kept on this computer to the cloud, through the files model. Main thread
// only; one per sheet.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "file_records.hpp"

namespace tb::app {

class AppModel;
struct AppError;

// text without the spaces (every space separator) and tabs at both ends;
// line breaks and inner characters stay.
QString trimSpaces(const QString& text);

class NewBucketSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The application model whose account words failures.
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // The bucket to move (a fileBucket), or undefined for create mode.
    Q_PROPERTY(QVariant migrate READ migrateValue WRITE setMigrateValue NOTIFY migrateChanged)
    Q_PROPERTY(bool moving READ moving NOTIFY migrateChanged)
    Q_PROPERTY(QString title READ title NOTIFY migrateChanged)
    // Each a map with "id", "title" and "symbol".
    Q_PROPERTY(QVariantList kinds READ kinds NOTIFY migrateChanged)
    Q_PROPERTY(QString name MEMBER name_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY kindChanged)
    Q_PROPERTY(int sheetHeight READ sheetHeight NOTIFY kindChanged)
    Q_PROPERTY(QString endpoint MEMBER endpoint_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString region MEMBER region_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString bucketName MEMBER bucketName_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString prefix MEMBER prefix_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString accessKey MEMBER accessKey_ NOTIFY fieldsChanged)
    Q_PROPERTY(QString secretKey MEMBER secretKey_ NOTIFY fieldsChanged)
    Q_PROPERTY(bool pathStyle MEMBER pathStyle_ NOTIFY fieldsChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)

public:
    explicit NewBucketSheetModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    QVariant migrateValue() const;
    void setMigrateValue(const QVariant& value);
    void setMigrate(std::optional<FileBucket> bucket);
    bool moving() const { return migrate_.has_value(); }
    QString title() const;
    QVariantList kinds() const;
    const QString& kind() const { return kind_; }
    void setKind(const QString& kind);
    QString explanation() const;
    int sheetHeight() const { return kind_ == QLatin1String("s3") ? 600 : 380; }
    bool ready() const;
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }
    // The "s3" settings as sent; none unless the kind is "s3".
    std::optional<QJsonObject> settings() const;

    // The sheet came on screen: move mode starts on "platform" each time.
    Q_INVOKABLE void appear();
    // "Create" or "Move": clears problem, then submits on the next turn.
    Q_INVOKABLE void press();
    QCoro::Task<> submit();

signals:
    void modelChanged();
    void migrateChanged();
    void fieldsChanged();
    void kindChanged();
    void readyChanged();
    void busyChanged();
    void problemChanged();
    // A creation gave this bucket; the sheet closes first.
    void created(tb::app::FileBucket bucket);
    // Close the sheet.
    void dismiss();

private:
    QString explain(const AppError& error) const;
    void setBusy(bool busy);
    void setProblem(std::optional<QString> problem);

    QPointer<AppModel> model_;
    std::optional<FileBucket> migrate_;
    QString name_;
    QString kind_ = QStringLiteral("local");
    QString endpoint_;
    QString region_ = QStringLiteral("auto");
    QString bucketName_;
    QString prefix_ = QStringLiteral("tambrel/");
    QString accessKey_;
    QString secretKey_;
    bool pathStyle_ = false;
    bool busy_ = false;
    std::optional<QString> problem_;
};

}  // namespace tb::app
