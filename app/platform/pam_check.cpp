#include "pam_check.hpp"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "child_process.hpp"

namespace tb::app {
namespace {

// Every hidden prompt gets the password; information and error messages
// get an empty answer. A prompt that wants to echo its answer is not a
// password prompt, so the conversation fails rather than guess.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    const auto& password = *static_cast<const QByteArray*>(data);
    auto* replies = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
            case PAM_PROMPT_ECHO_OFF:
                // PAM frees the answer; the modules wipe it first.
                replies[i].resp = strndup(password.constData(), password.size());
                if (replies[i].resp) break;
                [[fallthrough]];
            case PAM_PROMPT_ECHO_ON:
                for (int j = 0; j < i; ++j) {
                    if (!replies[j].resp) continue;
                    explicit_bzero(replies[j].resp, std::strlen(replies[j].resp));
                    std::free(replies[j].resp);
                }
                std::free(replies);
                return PAM_CONV_ERR;
            default:
                break;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

}  // namespace

std::string login_name() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_name;
}

bool pam_check(const QByteArray& password) {
    // A NUL would cut the password short where PAM reads it.
    if (password.isEmpty() || password.contains('\0')) return false;
    const std::string user = login_name();
    if (user.empty()) return false;
    const pam_conv conversation{converse, const_cast<QByteArray*>(&password)};
    pam_handle_t* handle = nullptr;
    if (pam_start(pam_service, user.c_str(), &conversation, &handle) != PAM_SUCCESS) return false;
    const int status = pam_authenticate(handle, PAM_SILENT);
    pam_end(handle, status);
    return status == PAM_SUCCESS;
}

PasswordState password_state_of(QStringView printed, QStringView user) {
    if (user.isEmpty()) return PasswordState::unknown;
    const QStringView line = printed.left(printed.indexOf(u'\n'));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList fields = line.toString().split(blanks, Qt::SkipEmptyParts);
    if (fields.size() < 2 || fields[0] != user) return PasswordState::unknown;
    if (fields[1] == QLatin1String("P")) return PasswordState::usable;
    if (fields[1] == QLatin1String("NP") || fields[1] == QLatin1String("L")) return PasswordState::none;
    return PasswordState::unknown;
}

QCoro::Task<PasswordState> password_state() {
    const QString user = QString::fromStdString(login_name());
    if (user.isEmpty()) co_return PasswordState::unknown;
    // g++ 12 can't keep a QStringLiteral's array in a coroutine frame.
    QString program = QString::fromLatin1("/usr/bin/passwd");
    QStringList arguments{QString::fromLatin1("-S")};
    const auto ran = co_await run_child(std::move(program), std::move(arguments));
    if (!ran || !ran->succeeded()) co_return PasswordState::unknown;
    co_return password_state_of(ran->out, user);
}

}  // namespace tb::app
