// One invitation to the signed-in account with Accept and Decline. Which
// invitations are being answered is kept per model and invitation id, so a
// re-read list that rebuilds the rows keeps it and two rows can answer at
// once; so are the safety numbers an acceptance returned and, for a row
// accepted before, the account's own number ("identity", asked once per
// signed-in account).
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app_error.hpp"
#include "team_records.hpp"

namespace tb::app {

class AppModel;

class InvitationAnswers : public QObject {
    Q_OBJECT

public:
    // The model's own, made on first use and gone with the model.
    static InvitationAnswers& of(AppModel& model);

    bool answering(const QString& id) const { return answering_.contains(id); }
    // The number an acceptance of that invitation returned, else the
    // account's own once known; asks for it the first time.
    std::optional<QString> safety(const QString& id);

    QCoro::Task<Expected<std::optional<QString>>> answer(TeamInvite invite, bool accept);

signals:
    void changed();

private:
    explicit InvitationAnswers(AppModel& model);
    void forget();
    QCoro::Task<> askOwn(QString account);

    AppModel& model_;
    QSet<QString> answering_;
    QHash<QString, QString> returned_;
    std::optional<QString> askedFor_;  // the account "identity" was asked for
    std::optional<QString> own_;
};

class InvitationRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModelObject NOTIFY modelChanged)
    Q_PROPERTY(QVariant invite READ inviteValue WRITE setInviteValue NOTIFY inviteChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY inviteChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY inviteChanged)
    Q_PROPERTY(QString safetyNumber READ safetyNumber NOTIFY safetyChanged)

public:
    enum class State { Open, Answering, Accepted };
    Q_ENUM(State)

    explicit InvitationRowModel(QObject* parent = nullptr);

    QObject* modelObject() const;
    void setModelObject(QObject* model);
    void setModel(AppModel* model);
    QVariant inviteValue() const { return QVariant::fromValue(invite_); }
    void setInviteValue(const QVariant& value);
    void setInvite(TeamInvite invite);
    const TeamInvite& invite() const { return invite_; }
    State state() const { return state_; }
    bool busy() const { return state_ == State::Answering; }
    QString title() const;
    QString detail() const;
    const QString& safetyNumber() const { return safety_; }

    // A second answer while one runs sends nothing.
    Q_INVOKABLE void answer(bool accept);
    QCoro::Task<> answered(bool accept);

signals:
    void modelChanged();
    void inviteChanged();
    void stateChanged();
    void safetyChanged();
    // The host's error text: null when an answer starts, a text when it
    // failed.
    void problem(const QVariant& text);

private:
    void update();

    QPointer<AppModel> model_;
    QPointer<InvitationAnswers> answers_;
    QMetaObject::Connection watched_;
    TeamInvite invite_;
    State state_ = State::Open;
    QString safety_;
};

// The text an invitation row hands its host for a failed answer.
QString invitationProblem(const AppError& error);

}  // namespace tb::app
