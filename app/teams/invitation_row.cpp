#include "invitation_row.hpp"

#include "account.hpp"
#include "app_error.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "json.hpp"
#include "notify.hpp"
#include "tasks.hpp"

namespace tb::app {

InvitationAnswers& InvitationAnswers::of(AppModel& model) {
    if (auto* found = model.findChild<InvitationAnswers*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
    return *new InvitationAnswers(model);
}

InvitationAnswers::InvitationAnswers(AppModel& model) : QObject(&model), model_(model) {
    connect(&model_, &AppModel::accountChanged, this, &InvitationAnswers::forget);
}

void InvitationAnswers::forget() {
    if (returned_.isEmpty() && !own_ && !askedFor_) return;
    returned_.clear();
    own_.reset();
    askedFor_.reset();
    emit changed();
}

std::optional<QString> InvitationAnswers::safety(const QString& id) {
    if (auto found = returned_.constFind(id); found != returned_.constEnd()) return *found;
    const auto account = model_.account();
    // An acceptance under way returns the number itself.
    if (own_ || !account || answering_.contains(id)) return own_;
    if (askedFor_ != account) {
        askedFor_ = account;
        spawn(this, [this, asked = *account] { askOwn(asked); });
    }
    return std::nullopt;
}

QCoro::Task<> InvitationAnswers::askOwn(QString account) {
    QPointer self(this);
    QString method = QStringLiteral("identity");
    const auto reply = co_await Core::call(method);
    if (!self || model_.account() != account || askedFor_ != account) co_return;
    if (!reply) {
        // Asked again by the next row that needs it.
        askedFor_.reset();
        co_return;
    }
    if (auto number = json::maybe_text(reply->toObject(), QLatin1String("safety_number"))) {
        own_ = *number;
        emit changed();
    }
}

QCoro::Task<Expected<std::optional<QString>>> InvitationAnswers::answer(TeamInvite invite, bool accept) {
    QPointer self(this);
    const QString id = invite.id;
    answering_.insert(id);
    emit changed();
    auto answered = co_await model_.answerInvitation(std::move(invite), accept);
    if (!self) co_return answered;
    answering_.remove(id);
    if (answered && *answered) returned_.insert(id, **answered);
    emit changed();
    co_return answered;
}

QString invitationProblem(const AppError& error) {
    const QString code = error.kind == AppError::Kind::Core ? error.code : QString();
    if (auto text = Account::workspaceProblem(code, nullptr)) return *text;
    return Account::explain(error, nullptr);
}

InvitationRowModel::InvitationRowModel(QObject* parent) : QObject(parent) {}

QObject* InvitationRowModel::modelObject() const { return model_; }

void InvitationRowModel::setModelObject(QObject* model) { setModel(qobject_cast<AppModel*>(model)); }

void InvitationRowModel::setModel(AppModel* model) {
    if (model == model_) return;
    disconnect(watched_);
    model_ = model;
    answers_ = model_ ? &InvitationAnswers::of(*model_) : nullptr;
    if (answers_) watched_ = connect(answers_, &InvitationAnswers::changed, this, &InvitationRowModel::update);
    emit modelChanged();
    update();
}

void InvitationRowModel::setInviteValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<TeamInvite>()) setInvite(value.value<TeamInvite>());
}

void InvitationRowModel::setInvite(TeamInvite invite) {
    if (assign(invite_, std::move(invite), this, &InvitationRowModel::inviteChanged)) update();
}

QString InvitationRowModel::title() const { return tr("Join %1?").arg(invite_.team); }

QString InvitationRowModel::detail() const {
    return invite_.accepted ? tr("Accepted. An admin of %1 now confirms you.").arg(invite_.team)
                            : tr("Invited by %1").arg(invite_.by);
}

void InvitationRowModel::update() {
    State next = State::Open;
    QString number;
    if (invite_.accepted) {
        next = State::Accepted;
        if (answers_) number = answers_->safety(invite_.id).value_or(QString());
    } else if (answers_ && answers_->answering(invite_.id)) {
        next = State::Answering;
    }
    assign(state_, next, this, &InvitationRowModel::stateChanged);
    assign(safety_, std::move(number), this, &InvitationRowModel::safetyChanged);
}

void InvitationRowModel::answer(bool accept) {
    if (state_ != State::Open || !answers_) return;
    // Started here, not on the next turn: the row is busy before a second
    // click can arrive.
    answered(accept);
}

QCoro::Task<> InvitationRowModel::answered(bool accept) {
    QPointer self(this);
    QPointer answers = answers_;
    if (!answers) co_return;
    emit problem(QVariant());
    const auto done = co_await answers->answer(invite_, accept);
    if (!self) co_return;
    if (!done) emit problem(invitationProblem(done.error()));
    update();
}

}  // namespace tb::app
