// The onboarding's scan and joining steps: a scanned or read code opens
// the account's vault with a recovery code or joins the device that showed
// a set-up code.
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "account.hpp"
#include "app_model.hpp"
#include "code_scanner.hpp"
#include "onboarding.hpp"

namespace tb::app {

void OnboardingViewModel::pressScanned(const QString& text) { scanned(text); }

void OnboardingViewModel::pressChosen(const QUrl& file) {
    if (file.isLocalFile()) read(file.toLocalFile());
}

void OnboardingViewModel::chooseFile() {
    // One chooser at a time: choosingFile_ stays true until the callback reports a path or a
    // cancel.
    if (choosingFile_) return;
    SaveDialogs::Ask ask;
    ask.mode = SaveDialogs::Ask::Mode::Open;
    ask.types = {tr("PDF or picture (*.pdf *.PDF *.png *.jpg *.jpeg *.heic *.gif *.bmp *.tif *.tiff *.webp)")};
    ask.newFolders = false;
    // Set before show(), so that a callback arriving early isn't overwritten by a late true.
    setChoosingFile(true);
    QPointer self(this);
    // chooser_ owns the request until the next choice replaces it or this object ends.
    chooser_ = SaveDialogs::current().show(std::move(ask), [self](std::optional<QString> path) {
        if (!self) return;
        self->setChoosingFile(false);
        if (path) self->read(*path);
    });
}

void OnboardingViewModel::pressCancelJoin() {
    // Raised before joinCancel(), so a join that resumes during that call already finds its number
    // out of date and leaves the page alone.
    ++join_;
    if (model_) model_->joinCancel();
    setStep(Step::of(Step::Case::Open));
}

QCoro::Task<> OnboardingViewModel::scanned(QString text) {
    // The busy check for both kinds of code sits here; openWith() and join() don't repeat it.
    if (busy_) co_return;
    const auto found = ScannedCode::of(text);
    if (!found) {
        setProblem(tr("That isn't a Tambrel setup code."));
        co_return;
    }
    if (found->kind == ScannedCode::Kind::Recovery) co_await openWith(found->code);
    else co_await join(found->code);
}

QCoro::Task<> OnboardingViewModel::read(QString path) {
    QPointer self(this);
    if (busy_) co_return;
    const CodeReader* reader = &CodeReader::current();
    // The worker gets the reader and its own copy of the path, never this object, which may be
    // destroyed while the file is read.
    QFuture<QStringList> reading = QtConcurrent::run([reader, path] { return reader->read(path); });
    const QStringList texts = co_await reading;
    if (!self) co_return;
    for (const QString& text : texts) {
        // The first text that parses as a code wins: of a plain text, code A and code B, only A is
        // used. scanned() parses it again and checks busy_ anew, since another operation may have
        // begun during the read.
        if (ScannedCode::of(text)) {
            co_await scanned(text);
            co_return;
        }
    }
    setProblem(tr("No recovery code found in that file."));
}

QCoro::Task<> OnboardingViewModel::openWith(QString code) {
    QPointer self(this);
    QPointer model = model_;
    if (!model) co_return;
    setBusy(true);
    const auto opened = co_await model->openWithRecoveryCode(std::move(code));
    if (!self) co_return;
    // A failure keeps the page and only sets its error line; a success changes no step here.
    if (!opened)
        setProblem(model ? model->accountModel().explain(opened.error()) : Account::explain(opened.error(), nullptr));
    setBusy(false);
}

QCoro::Task<> OnboardingViewModel::join(QString code) {
    QPointer self(this);
    QPointer model = model_;
    if (!model) co_return;
    // The number of this join. If it is 1 and the person cancels, join_ becomes 2, and the
    // comparisons after each wait end this run without touching the page.
    const int run = ++join_;
    auto failed = [&](const AppError& error) {
        // The core's word for a join ended by its cancel, which has moved
        // on already.
        if (error.raw == QLatin1String("cancelled")) return;
        // Step first, then the problem: the other way round setStep() would erase the message.
        setStep(Step::of(Step::Case::Open));
        setProblem(model ? model->accountModel().explain(error) : Account::explain(error, nullptr));
    };
    setBusy(true);
    const auto started = co_await model->joinStart(std::move(code));
    if (!self) co_return;
    // Dropped before the number is compared, so a join cancelled while starting still frees the
    // page. The wait for the other device then runs with busy_ off.
    setBusy(false);
    if (run != join_) co_return;
    if (!started) {
        failed(started.error());
        co_return;
    }
    setStep(Step::joining(*started));
    // The step change has run the view's handlers, so the model is checked once more before the
    // long wait.
    if (!model) co_return;
    const auto answer = co_await model->joinWait();
    if (!self || run != join_) co_return;
    if (!answer) {
        failed(answer.error());
        co_return;
    }
    switch (*answer) {
    case AppModel::JoinResult::Joined:
        break;
    case AppModel::JoinResult::Declined:
        setStep(Step::of(Step::Case::Open));
        setProblem(tr("The other device didn't allow it."));
        break;
    case AppModel::JoinResult::TimedOut:
        setStep(Step::of(Step::Case::Open));
        setProblem(tr("Nobody answered on the other device. Try again."));
        break;
    }
}

}  // namespace tb::app
