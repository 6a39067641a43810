#include "pam_check.hpp"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <string>
#include <unistd.h>
#include <vector>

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

}  // namespace tb::app
