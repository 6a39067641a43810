// A passkey assertion with the PRF extension, turned into the credential
// id and the PRF output the core's passkey commands take (base64url
// without padding). One request at a time; each completion resumes the
// waiting caller at most once and forgets the request. Linux has no
// platform assertion with PRF: its side answers every request that the
// passkey can't open the vault. No screen asks for one yet.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

#include "app_error.hpp"
#include "one_shot.hpp"

namespace tb::app {

class PasskeyPRF {
public:
    struct Output {
        QString credential;
        QString prf;
        bool operator==(const Output&) const = default;
    };
    // What the platform reported: its credential id and the PRF output's
    // first value, when it had one.
    struct Assertion {
        QByteArray credential;
        std::optional<QByteArray> prf;
    };
    // The platform's code for a cancel by the user.
    static constexpr int cancelled_code = 1001;

    virtual ~PasskeyPRF() = default;

    // Starts the platform's assertion and waits for its completion. A
    // request while one waits fails at once.
    QCoro::Task<Expected<Output>> request();

    // The platform's two completions.
    void completed(const std::optional<Assertion>& assertion);
    void failed(int code, const QString& message);

    // Whether a caller waits, and whether a platform request runs.
    bool waiting() const { return bool(done_); }
    bool running() const { return controller_; }

protected:
    // Asks the platform; it reports through completed() or failed(),
    // possibly before returning.
    virtual void perform() = 0;

private:
    void resume(Expected<Output> result);

    std::optional<OneShot<Expected<Output>>> done_;
    bool controller_ = false;
};

// Linux: every assertion is one that can't open the vault.
class LinuxPasskeyPRF final : public PasskeyPRF {
protected:
    void perform() override { completed(std::nullopt); }
};

}  // namespace tb::app
