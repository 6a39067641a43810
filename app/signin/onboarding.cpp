/*
 * Keeps the current page of the sign-in flow in step_ and moves it in answer to the view and the
 * core. The first showing, a resumed sign-in and the form's completion lead to signedIn(), which
 * leaves the welcome page for creating or opening a vault. The longer operations are coroutines
 * that hold a QPointer to this object and check it after a wait, since the view may be gone by
 * then. busy_ keeps vault creation and account deletion from overlapping. An error is set after
 * the step it belongs to, because setStep() wipes the error line.
 */
#include "onboarding.hpp"

#include <QJsonObject>

#include "account.hpp"
#include "app_model.hpp"
#include "core.hpp"
#include "notify.hpp"
#include "tasks.hpp"
#include "url_opener.hpp"

namespace tb::app {

OnboardingViewModel::OnboardingViewModel(QObject* parent) : QObject(parent) {}

QObject* OnboardingViewModel::modelObject() const { return model_; }

QObject* OnboardingViewModel::accountObject() const { return model_ ? &model_->accountModel() : nullptr; }

void OnboardingViewModel::setModel(QObject* model) {
    // Anything but an AppModel casts to null and counts as no model.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    // The old connections go first, or the previous model's code changes and resumed sign-ins
    // would still act on this object.
    disconnect(codeWatch_);
    disconnect(resumeWatch_);
    model_ = next;
    if (next) {
        codeWatch_ = connect(&next->accountModel(), &Account::codeChanged, this, &OnboardingViewModel::codeChanged);
        // The view may have looked before the start gave the kept sign-in
        // back: it looks again.
        resumeWatch_ = connect(next, &AppModel::signInResumed, this, [this] { signedIn(); });
    }
    emit modelChanged();
    // The waiting and userCode properties follow codeChanged, not modelChanged, so a swap of
    // models has to announce both.
    emit codeChanged();
}

void OnboardingViewModel::setChoosingFile(bool choosing) {
    assign(choosingFile_, choosing, this, &OnboardingViewModel::choosingFileChanged);
}

bool OnboardingViewModel::waiting() const { return model_ && model_->accountModel().code().has_value(); }

QString OnboardingViewModel::userCode() const {
    if (!model_) return {};
    const auto& code = model_->accountModel().code();
    return code ? code->code : QString();
}

void OnboardingViewModel::setBusy(bool busy) { assign(busy_, busy, this, &OnboardingViewModel::busyChanged); }

void OnboardingViewModel::setProblem(std::optional<QString> problem) {
    assign(problem_, std::move(problem), this, &OnboardingViewModel::problemChanged);
}

void OnboardingViewModel::setStep(Step step) {
    // Cleared even when the step stays the same, so a caller with an error for the new page sets
    // it after this call.
    setProblem(std::nullopt);
    assign(step_, std::move(step), this, &OnboardingViewModel::stepChanged);
}

void OnboardingViewModel::go(int stepCase) {
    // Pages with a payload are reached only through their own operations.
    const auto kind = Step::Case(stepCase);
    // The number comes from QML as a StepCase, so that enum has to keep the order of Step::Case.
    // For example go(3) shows EnterCode, while go(5), which is SaveKit, and numbers outside the
    // enum change nothing.
    switch (kind) {
    case Step::Case::Welcome:
    case Step::Case::Create:
    case Step::Case::Open:
    case Step::Case::EnterCode:
    case Step::Case::StartOver:
        setStep(Step::of(kind));
        return;
    default:
        return;
    }
}

void OnboardingViewModel::goScan(int target) {
    if (target != ScanDevice && target != ScanKit) return;
    setStep(Step::scan(target == ScanKit ? Step::ScanFor::Kit : Step::ScanFor::Device));
}

void OnboardingViewModel::appear() {
    if (appeared_) return;
    // Stays set for the life of this object: showing the welcome page again after a sign-out
    // doesn't ask the core a second time.
    appeared_ = true;
    signedIn();
}

void OnboardingViewModel::pressSignedIn() { signedIn(); }
void OnboardingViewModel::pressMakeVault() { makeVault(); }
void OnboardingViewModel::pressStartOver() { startOver(); }
void OnboardingViewModel::useAnotherAccount() { signOut(); }

void OnboardingViewModel::openPageAgain() {
    if (!model_) return;
    const auto& code = model_->accountModel().code();
    if (code) UrlOpener::current().openUrl(code->url);
}

void OnboardingViewModel::cancelCode() {
    if (model_) model_->accountModel().cancel();
}

QCoro::Task<> OnboardingViewModel::signedIn() {
    QPointer self(this);
    // Two runs can overlap, say from appear() and signInResumed. The first answer moves the page
    // on, and the other run then stops at the second check of the step.
    if (step_.kind != Step::Case::Welcome) co_return;
    QString method = QStringLiteral("account_keys");
    const auto reply = co_await Core::call(std::move(method), QJsonObject{});
    // Nobody signed in yet is the usual failure: the welcome page stays.
    if (!self || !reply) co_return;
    // The page may have moved on while the core answered.
    if (step_.kind != Step::Case::Welcome) co_return;
    const AccountKeys keys(reply->toObject());
    setStep(Step::of(keys.hasVault ? Step::Case::Open : Step::Case::Create));
}

QCoro::Task<> OnboardingViewModel::makeVault() {
    QPointer self(this);
    QPointer model = model_;
    if (busy_ || !model) co_return;
    setBusy(true);
    const auto made = co_await model->createVault();
    if (!self) co_return;
    if (!made) {
        // The static explain() serves when the model was destroyed during the wait.
        const QString text =
            model ? model->accountModel().explain(made.error()) : Account::explain(made.error(), nullptr);
        setProblem(text);
        // A vault the core made before failing opens rather than being
        // stranded behind a page that can only fail again.
        if (model) co_await model->refresh();
        if (!self) co_return;
        // When the refresh has ended the onboarding phase, the text goes to the model's error too,
        // as the onboarding's own line belongs to a page that is being left.
        if (model && model->phase() != AppModel::Phase::Onboarding) model->setError(text);
        setBusy(false);
        co_return;
    }
    // Without an account there is no code: a kit of it would open nothing.
    if (made->code.isEmpty()) {
        if (model) co_await model->refresh();
        if (!self) co_return;
        setBusy(false);
        co_return;
    }
    // Busy ends after the step change, so the create page isn't open to another press in between.
    setStep(Step::saveKit(*made));
    setBusy(false);
}

QCoro::Task<> OnboardingViewModel::startOver() {
    QPointer self(this);
    QPointer model = model_;
    if (busy_ || !model) co_return;
    setBusy(true);
    setProblem(std::nullopt);
    // deleteAccount() answers only yes or no. The reason is read from the account afterwards,
    // hence a pointer that notices if it went away.
    QPointer account = &model->accountModel();
    const bool deleted = co_await account->deleteAccount();
    if (!self) co_return;
    if (deleted) setStep(Step::of(Step::Case::Welcome));
    else if (account) setProblem(account->problemText());
    setBusy(false);
}

QCoro::Task<> OnboardingViewModel::signOut() {
    QPointer self(this);
    QPointer model = model_;
    if (!model) co_return;
    co_await model->accountModel().signOut();
    if (!self) co_return;
    setStep(Step::of(Step::Case::Welcome));
}

}  // namespace tb::app
