#include "app_store.hpp"

#include "book.hpp"
#include "browser/reply.hpp"
#include "desktop_api.hpp"
#include "race.hpp"
#include "vault.hpp"

namespace tb::service::desktop_api {

namespace {

// Whether a fresh read is due to sync; when it is, the read's start is
// taken as the sync's, in the same look, so two reads at once sync once.
bool take_sync_turn(Instant now) {
    return desk().last_browser_sync.with([&](std::optional<Instant>& last) {
        if (last && now - *last <= browser_sync_interval) return false;
        last = now;
        return true;
    });
}

// Starts a sync on the runtime and waits for it at most the browser sync
// wait. The sync runs on by itself when the wait ends first, so a stalled
// server holds neither the read nor its cancellation.
Task<void> sync_a_while(Service& s) {
    auto done = std::make_shared<runtime::Signal>(desk().quiet.get_executor());
    s.runtime().spawn([](Service& s, std::shared_ptr<runtime::Signal> done) -> Task<void> {
        (void)co_await s.secrets_sync();
        done->notify();
    }(s, done));
    const auto wait = desk().timings.get().browser_sync_wait;
    auto waiting = done->wait();
    auto sleeping = runtime::sleep_until(*s.mono, s.mono->now() + wait);
    (void)co_await runtime::race(std::move(waiting), std::move(sleeping));
}

Outcome<secrets::SecretsBook> read_book(Service& s) {
    auto cfg = TRY(s.cfg());
    if (!cfg->master_key()) return failed("this computer is linked to some buckets only; logins need the full vault");
    return cfg->secrets;
}

}  // namespace

Task<HostResult<secrets::SecretsBook>> AppStore::book(bool fresh) {
    if (fresh && unlocked(s_) && take_sync_turn(s_.mono->now())) co_await sync_a_while(s_);
    auto read = read_book(s_);
    if (!read) co_return std::unexpected(host_err(read.error()));
    co_return std::move(*read);
}

// Service::edit_book holds the vault-file lock from the copy of the book to
// the save, the lock every writer of vault.bin takes, so no other change
// comes between; a failed change is never saved.
Task<HostResult<json::Value>> AppStore::edit(browser::Change change) {
    auto changed = s_.edit_book([&](secrets::SecretsBook& book) -> Outcome<json::Value> {
        auto value = change(book);
        if (!value) return std::unexpected(Failure(std::move(value).error()));
        return std::move(*value);
    });
    if (!changed) co_return std::unexpected(host_err(changed.error()));
    background_sync(s_);
    co_return std::move(*changed);
}

}  // namespace tb::service::desktop_api
