// The sharing sheet of one bucket: look a person up by address, confirm
// with their safety number, share read-only, list who has access and stop
// sharing again. Sections follow the bucket's kind and whether anyone is
// signed in. Main thread only; one per sheet.
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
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

// The person a look-up found, waiting for "Share".
struct FoundPerson {
    QString userID;
    QString email;
    QString safety;
    bool operator==(const FoundPerson&) const = default;
};

// One grant of "list_shares" as a row: the label (e-mail, else user id)
// and "Since <date>" or "".
struct ShareRow {
    QString userID;
    QString label;
    QString since;

    static ShareRow read(const QJsonObject& o);
};

class BucketShareViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // The bucket shared (a fileBucket).
    Q_PROPERTY(QVariant bucket READ bucketValue WRITE setBucketValue NOTIFY bucketChanged)
    // The sheet is on screen: the shares are read the first time.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(Step step READ step NOTIFY stepChanged)
    Q_PROPERTY(QString title READ title NOTIFY bucketChanged)
    Q_PROPERTY(QString kind READ kind NOTIFY bucketChanged)
    Q_PROPERTY(QString addressFooter READ addressFooter NOTIFY bucketChanged)
    Q_PROPERTY(QString email MEMBER email_ NOTIFY emailChanged)
    Q_PROPERTY(bool canLookUp READ canLookUp NOTIFY canChanged)
    Q_PROPERTY(QString readKey MEMBER readKey_ NOTIFY keysChanged)
    Q_PROPERTY(QString readSecret MEMBER readSecret_ NOTIFY keysChanged)
    Q_PROPERTY(bool canShare READ canShare NOTIFY canChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString foundEmail READ foundEmail NOTIFY foundChanged)
    Q_PROPERTY(QString foundSafety READ foundSafety NOTIFY foundChanged)
    Q_PROPERTY(QString safetyFooter READ safetyFooter NOTIFY foundChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    Q_PROPERTY(QString done READ doneText NOTIFY doneChanged)
    Q_PROPERTY(bool hasDone READ hasDone NOTIFY doneChanged)
    // "Shared With" is shown: service storage while signed in.
    Q_PROPERTY(bool listShown READ listShown NOTIFY stepChanged)
    Q_PROPERTY(bool listLoaded READ listLoaded NOTIFY sharesChanged)
    // Each a map with "label" and "since", in the reply's order.
    Q_PROPERTY(QVariantList shares READ shareRows NOTIFY sharesChanged)
    // The share the stop dialog asks about, or undefined; a map with "id"
    // and "label". Set to anything else to close.
    Q_PROPERTY(QVariant stopping READ stoppingValue WRITE setStoppingValue NOTIFY stoppingChanged)
    Q_PROPERTY(QString stopTitle READ stopTitle NOTIFY stoppingChanged)
    Q_PROPERTY(QString stopMessage READ stopMessage NOTIFY bucketChanged)
    // The nested move sheet is up.
    Q_PROPERTY(bool moving MEMBER moving_ NOTIFY movingChanged)

public:
    enum class Step { SignedOut, Local, Address, Confirm };
    Q_ENUM(Step)

    explicit BucketShareViewModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModel(QObject* model);
    QVariant bucketValue() const { return QVariant::fromValue(bucket_); }
    void setBucketValue(const QVariant& value);
    void setBucket(FileBucket bucket);
    bool shown() const { return shown_; }
    void setShown(bool shown);
    Step step() const;
    QString title() const;
    const QString& kind() const { return bucket_.kind; }
    QString addressFooter() const;
    bool canLookUp() const;
    bool canShare() const;
    bool busy() const { return busy_; }
    const std::optional<FoundPerson>& found() const { return found_; }
    QString foundEmail() const { return found_ ? found_->email : QString(); }
    QString foundSafety() const { return found_ ? found_->safety : QString(); }
    QString safetyFooter() const;
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }
    const std::optional<QString>& doneLine() const { return done_; }
    QString doneText() const { return done_.value_or(QString()); }
    bool hasDone() const { return done_.has_value(); }
    bool listShown() const;
    bool listLoaded() const { return shares_.has_value(); }
    const std::optional<QList<QJsonObject>>& shares() const { return shares_; }
    QVariantList shareRows() const;
    QVariant stoppingValue() const;
    void setStoppingValue(const QVariant& value);
    QString stopTitle() const;
    QString stopMessage() const;

    // "Next", or Return in the address field (even while one runs).
    Q_INVOKABLE void startLookUp();
    Q_INVOKABLE void startShare();
    // "Cancel" at the confirmation step: the typed fields stay.
    Q_INVOKABLE void cancelFound();
    // A row's "Stop Sharing", by position; "Stop Sharing…" for own storage.
    Q_INVOKABLE void askStop(int position);
    Q_INVOKABLE void askStopEveryone();
    // The dialog's "Stop Sharing", for the share it was shown for.
    Q_INVOKABLE void confirmStop();

    QCoro::Task<> load();
    QCoro::Task<> lookUp();
    QCoro::Task<> share(FoundPerson person);
    QCoro::Task<> unshare(QString userID);

signals:
    void modelChanged();
    void bucketChanged();
    void shownChanged();
    void stepChanged();
    void emailChanged();
    void keysChanged();
    void canChanged();
    void busyChanged();
    void foundChanged();
    void problemChanged();
    void doneChanged();
    void sharesChanged();
    void stoppingChanged();
    void movingChanged();

private:
    struct Stopping {
        QString id;
        QString label;
        bool operator==(const Stopping&) const = default;
    };

    bool signedIn() const;
    QString explain(const AppError& error) const;
    void setBusy(bool busy);
    void setFound(std::optional<FoundPerson> found);
    void setProblem(std::optional<QString> problem);
    void setDone(std::optional<QString> done);
    void setShares(std::optional<QList<QJsonObject>> shares);
    void setStopping(std::optional<Stopping> stopping);

    QPointer<AppModel> model_;
    QMetaObject::Connection account_;
    FileBucket bucket_;
    bool shown_ = false;
    bool loadedOnce_ = false;
    std::optional<QList<QJsonObject>> shares_;
    QString email_;
    bool busy_ = false;
    std::optional<QString> problem_;
    std::optional<QString> done_;
    std::optional<FoundPerson> found_;
    QString readKey_;
    QString readSecret_;
    std::optional<Stopping> stopping_;
    bool moving_ = false;
};

}  // namespace tb::app
