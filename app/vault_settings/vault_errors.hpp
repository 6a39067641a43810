// The one wording of a failed vault-level action (renaming or deleting a
// vault, service tokens, webhooks, the access log): team codes keep their
// team texts, a few codes and message fragments get fixed sentences, and
// everything else one generic sentence.
#pragma once

#include <QString>

#include "app_error.hpp"

namespace tb::app {

class Workspace;

namespace VaultErrors {

// Team codes speak of that workspace (may be none).
QString explain(const AppError& error, const Workspace* in);
// About the shared model's current workspace; main thread.
QString explain(const AppError& error);

}  // namespace VaultErrors
}  // namespace tb::app
