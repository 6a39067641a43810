// The onboarding's step machine: the page shown with its payload, the busy
// guard and the one error line; deciding after a sign-in between creating
// a vault and opening the account's, creating one, and deleting the
// account to start over. Main thread only; one per onboarding view.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "recovery.hpp"
#include "save_dialog.hpp"

namespace tb::app {

class AppModel;

// A page of the onboarding with what it shows; equal when the same case
// with equal payloads.
struct OnboardingStep {
    enum class Case { Welcome, Create, Open, EnterCode, StartOver, SaveKit, Scan, Joining };
    // What a scan expects: another device's set-up code or a kit.
    enum class ScanFor { Device, Kit };

    Case kind = Case::Welcome;
    RecoveryKit kit;
    ScanFor scanFor = ScanFor::Device;
    QString code;

    static OnboardingStep of(Case kind) { return {kind, {}, {}, {}}; }
    static OnboardingStep saveKit(RecoveryKit kit) { return {Case::SaveKit, std::move(kit), {}, {}}; }
    static OnboardingStep scan(ScanFor what) { return {Case::Scan, {}, what, {}}; }
    static OnboardingStep joining(QString code) { return {Case::Joining, {}, {}, std::move(code)}; }
    bool operator==(const OnboardingStep&) const = default;
};

class OnboardingViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // The model's account, which the sign-in form signs in through.
    Q_PROPERTY(QObject* account READ accountObject NOTIFY modelChanged)
    Q_PROPERTY(int step READ stepCase NOTIFY stepChanged)
    Q_PROPERTY(tb::app::RecoveryKit kit READ kit NOTIFY stepChanged)
    Q_PROPERTY(int scanFor READ scanFor NOTIFY stepChanged)
    Q_PROPERTY(QString joiningCode READ joiningCode NOTIFY stepChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool choosingFile READ choosingFile WRITE setChoosingFile NOTIFY choosingFileChanged)
    Q_PROPERTY(bool waiting READ waiting NOTIFY codeChanged)
    Q_PROPERTY(QString userCode READ userCode NOTIFY codeChanged)

public:
    using Step = OnboardingStep;
    // The cases for QML, as OnboardingViewModel.Welcome and so on.
    enum StepCase { Welcome, Create, Open, EnterCode, StartOver, SaveKit, Scan, Joining };
    Q_ENUM(StepCase)
    enum ScanTarget { ScanDevice, ScanKit };
    Q_ENUM(ScanTarget)

    explicit OnboardingViewModel(QObject* parent = nullptr);

    // The application model; an AppModel, or none.
    QObject* modelObject() const;
    QObject* accountObject() const;
    void setModel(QObject* model);

    const Step& step() const { return step_; }
    int stepCase() const { return int(step_.kind); }
    const RecoveryKit& kit() const { return step_.kit; }
    int scanFor() const { return int(step_.scanFor); }
    const QString& joiningCode() const { return step_.code; }
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool choosingFile() const { return choosingFile_; }
    void setChoosingFile(bool choosing);
    // A device-code sign-in is waiting for the person, and its code.
    bool waiting() const;
    QString userCode() const;

    // Every change of step clears the error line first.
    void setStep(Step step);
    // The current page's error line; the pages that open a vault set it.
    void setProblem(std::optional<QString> problem);
    Q_INVOKABLE void go(int stepCase);
    Q_INVOKABLE void goScan(int target);

    // The first showing runs signedIn() once.
    Q_INVOKABLE void appear();
    // The sign-in form's completion, the main buttons, "Use Another
    // Account" and the waiting page's two buttons.
    Q_INVOKABLE void pressSignedIn();
    Q_INVOKABLE void pressMakeVault();
    Q_INVOKABLE void pressStartOver();
    Q_INVOKABLE void useAnotherAccount();
    Q_INVOKABLE void openPageAgain();
    Q_INVOKABLE void cancelCode();

    // On the welcome page only: create or open, as "account_keys" says;
    // a failed ask changes nothing.
    QCoro::Task<> signedIn();
    QCoro::Task<> makeVault();
    QCoro::Task<> startOver();
    QCoro::Task<> signOut();

    // The scan and joining steps. A scanned text: opens with a recovery
    // code, joins with a set-up code, else says it is no code; ignored
    // while busy. A chosen file: its first code, read away from the main
    // thread. Cancel on the joining step moves to the open page at once.
    Q_INVOKABLE void pressScanned(const QString& text);
    Q_INVOKABLE void pressChosen(const QUrl& file);
    Q_INVOKABLE void pressCancelJoin();
    // The kit's file chooser, for one PDF or picture; a cancelled chooser
    // does nothing.
    Q_INVOKABLE void chooseFile();
    QCoro::Task<> scanned(QString text);
    QCoro::Task<> read(QString path);
    QCoro::Task<> openWith(QString code);
    QCoro::Task<> join(QString code);

signals:
    void modelChanged();
    void stepChanged();
    void busyChanged();
    void problemChanged();
    void choosingFileChanged();
    void codeChanged();

private:
    void setBusy(bool busy);

    QPointer<AppModel> model_;
    QMetaObject::Connection codeWatch_;
    QMetaObject::Connection resumeWatch_;
    Step step_;
    bool busy_ = false;
    std::optional<QString> problem_;
    bool choosingFile_ = false;
    bool appeared_ = false;
    // Raised by every join and by its cancel: a wait that ends after its
    // cancel says nothing.
    int join_ = 0;
    std::unique_ptr<SaveDialogs::Request> chooser_;
};

}  // namespace tb::app
