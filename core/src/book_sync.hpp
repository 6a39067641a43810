// Keeping the person's own vaults in step with the server account: pull
// every vault the account has, merge it into the book, push what the server
// lacks, and drop what it no longer lists but for unsent changes and the
// default vault.
#pragma once

#include "api.hpp"
#include "book.hpp"
#include "crypto.hpp"
#include "error.hpp"
#include "task.hpp"
#include "time.hpp"
#include "upload.hpp"

namespace tb::secrets {

inline constexpr int max_sync_attempts = 6;

// Whether the vault holds a change stamped after its last sync here; none
// without a last sync.
bool unsent(const Project& p);

// Fetches the vault's slots from the server and folds those its manifest
// knows into it, recording what the server holds in `pulled`. `p`'s
// manifest id names the vault.
Task<Result<void>> pull_envs(const api::ApiClient& api, Project& p, PulledVault& pulled);

// One attempt on `book`, counting into `report`. Stops at the first failure;
// what `book` holds then is to be dropped.
Task<Result<void>> sync_once(const api::ApiClient& api, const crypto::Key32& secrets_key, SecretsBook& book,
                             SyncReport& report, const Clock& clock = Clock::system());

// Attempts on fresh copies of `book` while the server answers 409, at most
// max_sync_attempts; the successful attempt's copy replaces `book`.
Task<Result<SyncReport>> sync(const api::ApiClient& api, const crypto::Key32& secrets_key, SecretsBook& book,
                              const Clock& clock = Clock::system());

}  // namespace tb::secrets
