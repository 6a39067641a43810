#include "service.hpp"
#include "json_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "api.hpp"
#include "buckets.hpp"
#include "cabi.hpp"
#include "desktop_api.hpp"
#include "crypto.hpp"
#include "host.hpp"
#include "pairing.hpp"
#include "url.hpp"
#include "vault.hpp"

namespace tb::service {

// Here rather than with the exported functions, so the command families
// built into the service library can see which service those functions use.
std::atomic<Service*> cabi::SERVICE{nullptr};

void relocked_by_holder() {
    std::fputs("tambrel: a thread asked again for a lock it holds\n", stderr);
    std::abort();
}

namespace {
std::mutex caller_contexts_mutex;
// Reachable until the process ends, never destroyed.
std::vector<asio::io_context*>& caller_contexts() {
    static auto* idle = new std::vector<asio::io_context*>();
    return *idle;
}
}  // namespace

CallerContext::CallerContext() {
    std::lock_guard lock(caller_contexts_mutex);
    auto& idle = caller_contexts();
    if (idle.empty()) {
        context_ = new asio::io_context();
        return;
    }
    context_ = idle.back();
    idle.pop_back();
}

CallerContext::~CallerContext() {
    // Left by a throwing handler with work still queued: not reused, so no
    // later call runs what this one left.
    if (!context_->stopped()) {
        delete context_;
        return;
    }
    context_->restart();
    std::lock_guard lock(caller_contexts_mutex);
    caller_contexts().push_back(context_);
}

void blocked_on_worker() {
    // A worker waiting for the workers can deadlock the whole runtime.
    std::fputs("tambrel: block_here called from a runtime worker\n", stderr);
    std::abort();
}

Service::Service(std::filesystem::path dir, std::unique_ptr<runtime::Runtime> rt,
                 std::shared_ptr<api::HttpClient> http)
    : dir_(std::move(dir)), runtime_(std::move(rt)), http_(std::move(http)) {}

Service::~Service() {
    // A task waiting on an HTTP answer holds work on the runtime; the answer
    // must not arrive after the runtime is gone. No task runs after stop(),
    // so none sends anew; the abandoned ones are dropped with the runtime,
    // before the members they may use.
    if (!runtime_) return;
    // Pending links and set-ups keep listeners, connections and signals on
    // the runtime's I/O.
    pending_link.take();
    offer.take();
    joining.take();
    runtime_->stop();
    if (http_) http_->abandon(runtime_->io());
    runtime_.reset();
}

Outcome<std::unique_ptr<Service>> Service::create(std::filesystem::path dir) {
    crypto::start_libraries();
    TRY_VOID(host::imp::make_dirs(dir));
    std::unique_ptr<runtime::Runtime> rt;
    try {
        rt = std::make_unique<runtime::Runtime>(4);
    } catch (const std::system_error& e) {
        return std::unexpected(Failure::io(e.code()));
    }
    // What a process ended midway left in its scratch folders.
    buckets::sweep_scratch(dir);
    return std::unique_ptr<Service>(new Service(std::move(dir), std::move(rt), api::http_client()));
}

std::string Service::call(std::string request) { return block_here(call_async(std::move(request))); }

std::string hex_tag(std::span<const std::uint8_t, 32> key) { return pairing::key_tag(key); }

std::string ok_reply(const json::Value& value) {
    // The envelope's text around the value's, so the value is never copied.
    std::string reply;
    reply.reserve(written_size(value) + 8);
    reply = R"({"ok":)";
    JsonWriter(reply).value(value);
    reply += '}';
    return reply;
}

std::string error_reply(const Failure& f) {
    json::Value reply = json::Value::object();
    reply["error"] = f.chained();
    reply["code"] = f.code();
    return json::dump(reply);
}

Task<std::string> reply_to(Task<Reply> command) {
    std::optional<std::string> reply;
    try {
        auto outcome = co_await std::move(command);
        reply = outcome ? ok_reply(*outcome) : error_reply(outcome.error());
    } catch (...) {
        // Nothing a command throws may end the process or leave its caller
        // without an answer.
    }
    co_return reply ? std::move(*reply) : error_reply(Failure::plain("internal error"));
}

Task<std::string> Service::call_async(std::string request) {
    auto envelope = json::parse(request);
    if (!envelope) co_return error_reply(Failure::json(envelope.error().message()));
    auto method = envelope->find("method");  // end() for anything but an object
    if (method == envelope->end() || !method->is_string()) co_return error_reply(Failure::plain("missing method"));
    std::string name = std::move(method->get_ref<std::string&>());
    auto it = envelope->find("params");
    json::Value params = it != envelope->end() ? std::move(*it) : json::Value(nullptr);
    co_return co_await reply_to(dispatch(name, params));
}

Outcome<std::size_t> Service::read(std::string bucket, std::string file, std::uint64_t offset,
                                   std::span<std::uint8_t> dest) {
    return block_here(read_async(std::move(bucket), std::move(file), offset, dest));
}

Outcome<std::shared_ptr<const VaultConfig>> Service::cfg() {
    return with([](const Unlocked& u) { return u.cfg; });
}

Outcome<void> Service::write_vault(const FileLock&, crypto::BytesView sealed) {
    if (while_writing) while_writing();
    return host::imp::write_atomic(vault_file(), sealed);
}

Outcome<void> Service::save(const FileLock& held, const Key32& key, const VaultConfig& cfg) {
    auto bytes = TRY(cfg.seal(key));
    return write_vault(held, bytes);
}

std::optional<Unlocked> Service::swap_vault(const FileLock&, std::optional<Unlocked> next) {
    if (next) next->generation = ++generations_;
    return unlocked.with([&](std::optional<Unlocked>& u) { return std::exchange(u, std::move(next)); });
}

Outcome<bool> Service::publish(const FileLock& held, std::uint64_t generation,
                               std::shared_ptr<const VaultConfig> next, crypto::BytesView sealed,
                               std::shared_ptr<const secrets::SecretsBook> settled) {
    auto now = unlocked.with([](const std::optional<Unlocked>& u) {
        return u ? std::optional(u->generation) : std::nullopt;
    });
    if (!now) return failed("locked");
    if (*now != generation) return false;
    auto written = write_vault(held, sealed);
    // Kept in memory even when the write failed, so the next save carries
    // it. A lock meanwhile drops it from memory only: the file has it, and
    // the next unlock reads it.
    std::shared_ptr<const VaultConfig> old;
    std::shared_ptr<const RepairedBook> old_repaired;
    std::shared_ptr<const secrets::SecretsBook> old_settled;
    const bool changed = unlocked.with([&](std::optional<Unlocked>& u) {
        if (!u || u->generation != generation) return false;
        old = std::exchange(u->cfg, std::move(next));
        old_repaired = std::exchange(u->repaired, nullptr);
        old_settled = std::exchange(u->settled, std::move(settled));
        u->generation = ++generations_;
        return true;
    });
    // Whoever asked for it, the window shows what is open now.
    if (changed) desktop_api::note_change();
    TRY_VOID(written);
    return true;
}

namespace {
struct Base {
    Key32 key;
    std::shared_ptr<const VaultConfig> cfg;
    std::uint64_t generation;
    BookRepair repair;
};
}  // namespace

Outcome<void> Service::edit_cfg(const std::function<bool(VaultConfig&)>& edit) {
    // The settled book stays what the edited book was made from.
    auto base = TRY(with([](const Unlocked& u) { return Base{u.key, u.cfg, u.generation, {false, u.settled}}; }));
    auto next = std::make_shared<VaultConfig>(*base.cfg);
    if (!edit(*next)) return {};
    auto sealed = TRY(next->seal(base.key));
    // Only holders of the file lock publish, so the generation seen under
    // it stays until it is let go: either this edit is still based on what
    // is open, or another edit won.
    return holding_file([&](const FileLock& held) -> Outcome<void> {
        if (TRY(publish(held, base.generation, std::move(next), sealed, std::move(base.repair.settled)))) return {};
        // The loser runs again at once, still holding the lock: queueing
        // again, it would wait for every edit that asked meanwhile, and
        // racing again, it could lose to each of them.
        return edit_holding(held, [&](VaultConfig& cfg, BookRepair&) { return edit(cfg); });
    });
}

Outcome<void> Service::edit_held(const std::function<bool(VaultConfig&, BookRepair&)>& edit) {
    return holding_file([&](const FileLock& held) { return edit_holding(held, edit); });
}

Outcome<void> Service::edit_holding(const FileLock& held, const std::function<bool(VaultConfig&, BookRepair&)>& edit) {
    // Nobody publishes or swaps the vault without the file lock, so what is
    // open now stays open until this edit is published.
    auto base = TRY(with([](const Unlocked& u) {
        return Base{u.key, u.cfg, u.generation, {u.repaired != nullptr, u.settled}};
    }));
    auto next = std::make_shared<VaultConfig>(*base.cfg);
    if (!edit(*next, base.repair)) return {};
    auto sealed = TRY(next->seal(base.key));
    auto published = TRY(publish(held, base.generation, std::move(next), sealed, std::move(base.repair.settled)));
    if (!published) return failed("locked");
    return {};
}

Outcome<ApiClient> Service::api() {
    auto account = TRY(with([](const Unlocked& u) { return u.cfg->account; }));
    if (!account) return failed("sign in first");
    return client(account->server, account->token);
}

Outcome<ApiClient> Service::default_api() {
    // One slot lock at a time: the server's is let go before the token's.
    auto server = default_server.get();
    if (!server) return failed("sign in first");
    auto token = default_token.get();
    return client(std::move(*server), std::move(token));
}

Outcome<ApiClient> Service::account_api() {
    if (auto a = api()) return a;
    return default_api();
}

ApiClient Service::client(std::string server, std::optional<SecretString> token) const {
    return ApiClient::with_http(std::move(server), std::move(token), http_);
}

std::string Service::device_name(const json::Value& params) {
    if (auto c = cfg()) return (*c)->device_cert.name;
    if (params.is_object()) {
        auto it = params.find("device_name");
        if (it != params.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return "phone";
}

void Service::set_default_server(std::optional<std::string> server) {
    if (server) *server = url::without_trailing_slashes(std::move(*server));
    default_server.set(std::move(server));
}

}  // namespace tb::service
