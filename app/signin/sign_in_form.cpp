#include "sign_in_form.hpp"

#include <QRegularExpression>
#include <unicode/uchar.h>

#include "account.hpp"
#include "notify.hpp"

namespace tb::app {
namespace {

qsizetype characters(const QString& s) {
    qsizetype n = 0;
    for (auto it = s.cbegin(); it != s.cend(); ++it)
        if (!it->isLowSurrogate() || it == s.cbegin() || !(it - 1)->isHighSurrogate()) ++n;
    return n;
}

}  // namespace

SignInFormModel::SignInFormModel(QObject* parent) : QObject(parent) {}

QObject* SignInFormModel::accountObject() const { return account_; }

void SignInFormModel::setAccount(QObject* account) {
    auto* next = qobject_cast<Account*>(account);
    if (next == account_) return;
    account_ = next;
    emit accountChanged();
}

void SignInFormModel::setEmail(const QString& email) { assign(email_, email, this, &SignInFormModel::emailChanged); }

bool SignInFormModel::emailOK(const QString& email) {
    static const QRegularExpression address(
        QRegularExpression::anchoredPattern(QStringLiteral(R"([^@\s]+@[^@\s]+\.[^@\s]+)")),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!address.isValid()) return false;
    const QString trimmed = email.trimmed();
    return !trimmed.isEmpty() && address.match(trimmed).hasMatch();
}

QString SignInFormModel::codeFilter(const QString& typed) {
    QString kept;
    int count = 0;
    const QList<uint> points = typed.toUcs4();
    for (uint c : points) {
        if (count == code_length) break;
        if (u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) == U_NT_NONE) continue;
        const char32_t point = c;
        kept += QString::fromUcs4(&point, 1);
        ++count;
    }
    return kept;
}

void SignInFormModel::setCode(const QString& typed) {
    if (typed == code_) return;
    assign(code_, codeFilter(typed), this, &SignInFormModel::codeChanged);
    if (codeComplete()) verify();
}

bool SignInFormModel::codeComplete() const { return characters(code_) == code_length; }

void SignInFormModel::setFocus(Field focus) { assign(focus_, focus, this, &SignInFormModel::focusChanged); }
void SignInFormModel::setStep(Step step) { assign(step_, step, this, &SignInFormModel::stepChanged); }
void SignInFormModel::setNote(std::optional<QString> note) {
    assign(note_, std::move(note), this, &SignInFormModel::noteChanged);
}
void SignInFormModel::setSending(bool sending) {
    assign(sending_, sending, this, &SignInFormModel::sendingChanged);
}

std::optional<QString> SignInFormModel::note(NativeSignIn::Sent outcome, bool again) {
    switch (outcome) {
    case NativeSignIn::Sent::Sent:
        if (again) return tr("Sent. Use the code in the newest email.");
        return std::nullopt;
    case NativeSignIn::Sent::TooSoon:
        return tr("A code was just sent. Use that one.");
    case NativeSignIn::Sent::TooManyCodes:
        return tr("No new code for an hour. Use the newest one in your inbox.");
    }
    return std::nullopt;
}

bool SignInFormModel::idle() const { return account_ && !account_->busy(); }

void SignInFormModel::shown() {
    if (account_) account_->setProblem(std::nullopt);
}

void SignInFormModel::send() {
    if (!emailOK() || !idle()) return;
    setSending(true);
    run(request(trimmedEmail()));
}

void SignInFormModel::verify() {
    if (!codeComplete() || !idle()) return;
    run(check(trimmedEmail(), code_));
}

void SignInFormModel::sendAgain() {
    if (!idle()) return;
    run(requestAgain(trimmedEmail()));
}

void SignInFormModel::useDifferentEmail() {
    if (account_) account_->setProblem(std::nullopt);
    assign(code_, QString(), this, &SignInFormModel::codeChanged);
    setStep(Step::Email);
    setFocus(Field::Email);
}

void SignInFormModel::continueWithGoogle() {
    if (!idle()) return;
    run(google());
}

QCoro::Task<> SignInFormModel::run(QCoro::Task<> action) {
    QPointer self(this);
    co_await action;
    if (!self || !account_ || account_->problem()) co_return;
    emit signedIn();
}

QCoro::Task<> SignInFormModel::request(QString email) {
    QPointer self(this);
    QPointer account(account_);
    const auto sent = co_await account->sendCode(std::move(email));
    if (!self) co_return;
    if (sent) {
        assign(code_, QString(), this, &SignInFormModel::codeChanged);
        setNote(note(*sent, false));
        setStep(Step::Code);
        setFocus(Field::Code);
    }
    setSending(false);
}

QCoro::Task<> SignInFormModel::requestAgain(QString email) {
    QPointer self(this);
    QPointer account(account_);
    const auto sent = co_await account->sendCode(std::move(email));
    if (!self || !sent) co_return;
    setNote(note(*sent, true));
}

QCoro::Task<> SignInFormModel::check(QString email, QString code) {
    QPointer self(this);
    QPointer account(account_);
    co_await account->verifyCode(std::move(email), std::move(code));
    if (!self || !account) co_return;
    // The person types the code again; the focus stays in its field.
    if (account->problem()) assign(code_, QString(), this, &SignInFormModel::codeChanged);
}

QCoro::Task<> SignInFormModel::google() {
    QPointer account(account_);
    co_await account->signInWithGoogle();
}

}  // namespace tb::app
