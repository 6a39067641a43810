/*
 * Turns a failed command into one sentence, trying the narrowest evidence first. For an error of
 * kind Core the code decides: team codes go to Account, then a small table is searched. An error
 * that matches neither, or is of another kind, is judged by fragments of Account's general text,
 * and a last sentence catches the rest. The one-argument form adds the shared model's workspace
 * and takes the same path.
 */
#include "vault_errors.hpp"

#include <QCoreApplication>

#include "account.hpp"
#include "app_model.hpp"

namespace tb::app {
namespace {

QString text(const char* english) { return QCoreApplication::translate("VaultErrors", english); }

const char* const role_text = "Your role in this team can't do that. Ask a team admin.";

}  // namespace

QString VaultErrors::explain(const AppError& error, const Workspace* in) {
    // Every message test reads the general text, so network failures and
    // server pages are already reworded.
    const QString general = Account::explain(error, in);
    if (error.kind == AppError::Kind::Core) {
        if (auto problem = Account::workspaceProblem(error.code, in)) return *problem;
        struct Code {
            const char* code;
            const char* text;
        };
        static constexpr Code codes[] = {
            {"unauthorized", "Your sign-in has expired. Sign in again under Account."},
            {"forbidden", role_text},
            {"not_found", "It's no longer there. It may have been changed on another device."},
            {"locked", "Tambrel is locked. Unlock it and try again."},
        };
        for (const Code& c : codes)
            if (error.code == QLatin1String(c.code)) return text(c.text);
    }
    const auto has = [&](const char* fragment) { return general.contains(QLatin1String(fragment), Qt::CaseSensitive); };
    if (has("cannot do that")) return text(role_text);
    if (has("already exists") || has("already taken") || has("already in use")) return text("That name is already taken.");
    // Both halves must hold: "invalid vault name" gets the naming rule, while "invalid token" goes
    // on to the tests below.
    if (general.startsWith(QLatin1String("invalid"), Qt::CaseSensitive) && has("name"))
        return text("Use up to 64 letters, digits, spaces, hyphens, underscores or dots.");
    if (has("at most")) return text("This vault has reached its limit.");
    if (has("sign in")) return text("Sign in under Account first.");
    if (has("can't reach the server"))
        return text("Couldn't reach Tambrel. Check your internet connection and try again.");
    return text("That didn't work. Try again in a moment.");
}

QString VaultErrors::explain(const AppError& error) {
    // The local keeps the workspace in place until the call returns; having none becomes null.
    const auto current = AppModel::shared().workspace();
    return explain(error, current ? &*current : nullptr);
}

}  // namespace tb::app
