// The share-link sheet (one link for one target: its options, the create
// command, the address once) and the sharing history sheet (a target's
// links from "link_list", copying, revoking). View state only; the core
// makes, lists and revokes the links. Main thread only.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_error.hpp"
#include "share_target.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;

// What both sheets share: the app model, whose account they follow, and
// the target they were made for.
class ShareSheetState : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    // A ShareTarget; null until set.
    Q_PROPERTY(QVariant target READ targetValue WRITE setTargetValue NOTIFY targetChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)

public:
    using QObject::QObject;

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    const std::optional<ShareTarget>& target() const { return target_; }
    QVariant targetValue() const;
    void setTargetValue(const QVariant& value);
    void setTarget(std::optional<ShareTarget> target);
    bool signedIn() const;

signals:
    void modelChanged();
    void targetChanged();
    void signedInChanged();

protected:
    // The user's sentence for a failed call.
    QString explained(const AppError& error) const;

    QPointer<AppModel> model_;
    std::optional<ShareTarget> target_;

private:
    QMetaObject::Connection watched_;
};

class ShareLinkSheetModel : public ShareSheetState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isFile READ isFile NOTIFY targetChanged)
    Q_PROPERTY(QString title READ title NOTIFY targetChanged)
    Q_PROPERTY(QString description READ description NOTIFY targetChanged)
    Q_PROPERTY(QString madeText READ madeText NOTIFY targetChanged)
    Q_PROPERTY(bool tooLarge READ tooLarge NOTIFY targetChanged)
    // Each {"text", "value"}, in the pickers' order.
    Q_PROPERTY(QVariantList hourChoices READ hourChoices CONSTANT)
    Q_PROPERTY(QVariantList viewChoices READ viewChoices CONSTANT)
    Q_PROPERTY(int hours READ hours WRITE setHours NOTIFY hoursChanged)
    Q_PROPERTY(int views READ views WRITE setViews NOTIFY viewsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString link READ linkText NOTIFY linkChanged)
    Q_PROPERTY(bool hasLink READ hasLink NOTIFY linkChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)

public:
    // 250 MiB: the largest file a link carries.
    static constexpr qint64 largest_file = 262'144'000;

    explicit ShareLinkSheetModel(QObject* parent = nullptr);

    bool isFile() const { return target_ && target_->isFile(); }
    QString title() const;
    QString description() const;
    QString madeText() const;
    bool tooLarge() const;
    static QVariantList hourChoices();
    static QVariantList viewChoices();
    int hours() const { return hours_; }
    void setHours(int hours);
    int views() const { return views_; }
    void setViews(int views);
    const QString& password() const { return password_; }
    void setPassword(QString password);
    const std::optional<QString>& link() const { return link_; }
    QString linkText() const { return link_.value_or(QString()); }
    bool hasLink() const { return link_.has_value(); }
    bool copied() const { return copied_; }
    bool busy() const { return busy_; }
    QString buttonText() const;
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }

    // The create button: nothing while a command runs, while signed out or
    // for a file too large; a password of white space alone is refused
    // here, since the core would drop it and make a link without one.
    Q_INVOKABLE void create();
    // "Copy Link": the address on the clipboard, and "Copied" from then on.
    Q_INVOKABLE void copy();

signals:
    void hoursChanged();
    void viewsChanged();
    void passwordChanged();
    void linkChanged();
    void copiedChanged();
    void busyChanged();
    void problemChanged();

private:
    QCoro::Task<> send(QString method, QJsonObject params);
    void setBusy(bool busy);
    void setProblem(std::optional<QString> problem);

    int hours_ = 24;
    int views_ = 1;
    QString password_;
    std::optional<QString> link_;
    bool copied_ = false;
    bool busy_ = false;
    std::optional<QString> problem_;
};

// One record of "link_list" as the history reads it; a member missing or
// of another type takes the default.
struct ShareLinkRecord {
    QString id;
    bool gone = true;
    qint64 views = 0;
    qint64 maxViews = 0;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> lastViewedAt;
    std::optional<QString> url;
    bool hasPassword = false;

    static ShareLinkRecord from(const QJsonObject& record);
    bool operator==(const ShareLinkRecord&) const = default;
};

class SharingHistorySheetModel : public ShareSheetState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString description READ description NOTIFY targetChanged)
    Q_PROPERTY(QString revokeMessage READ revokeMessage NOTIFY targetChanged)
    // One map per link, in the core's order: "id", "ended", "status",
    // "hasPassword", "opened", "made", "stops", "lastOpened" (texts, ""
    // when unknown), "url" (a text, or null) and "copyable".
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool hasProblem READ hasProblem NOTIFY problemChanged)
    // The id waiting for the confirmation, or null; writing null cancels.
    Q_PROPERTY(QVariant revoking READ revokingValue WRITE setRevokingValue NOTIFY revokingChanged)
    Q_PROPERTY(QString copied READ copiedText NOTIFY copiedChanged)
    Q_PROPERTY(bool sharing READ sharing WRITE setSharing NOTIFY sharingChanged)

public:
    explicit SharingHistorySheetModel(QObject* parent = nullptr);

    QString description() const;
    QString revokeMessage() const;
    const QList<QJsonObject>& links() const { return links_; }
    const QVariantList& rows() const { return rows_; }
    bool loaded() const { return loaded_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool hasProblem() const { return problem_.has_value(); }
    const std::optional<QString>& revoking() const { return revoking_; }
    QVariant revokingValue() const { return revoking_ ? QVariant(*revoking_) : QVariant(); }
    void setRevokingValue(const QVariant& value);
    void setRevoking(std::optional<QString> id);
    const std::optional<QString>& copied() const { return copied_; }
    QString copiedText() const { return copied_.value_or(QString()); }
    bool sharing() const { return sharing_; }
    // Closing the share-link sheet reloads, whether or not it made a link.
    void setSharing(bool on);

    // The sheet came on screen.
    Q_INVOKABLE void appeared();
    // A row's "Revoke…": asks for the confirmation.
    Q_INVOKABLE void askRevoke(const QString& id) { setRevoking(id); }
    // The dialog's "Revoke": revokes the waiting id, if any.
    Q_INVOKABLE void confirmRevoke();
    Q_INVOKABLE void copy(const QString& id);

    // Nothing while signed out. Only the newest load's outcome is kept:
    // an older reply could bring back a link revoked since.
    QCoro::Task<> load();
    QCoro::Task<> revoke(QString id);

signals:
    void rowsChanged();
    void loadedChanged();
    void problemChanged();
    void revokingChanged();
    void copiedChanged();
    void sharingChanged();

private:
    QVariantMap row(const QJsonObject& record) const;
    void setLinks(QList<QJsonObject> links);
    void setLoaded();
    void setProblem(std::optional<QString> problem);

    QList<QJsonObject> links_;
    QVariantList rows_;
    bool loaded_ = false;
    std::optional<QString> problem_;
    std::optional<QString> revoking_;
    std::optional<QString> copied_;
    bool sharing_ = false;
    Generation loads_;
};

}  // namespace tb::app
