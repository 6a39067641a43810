#include "service.hpp"

#include "host.hpp"
#include "url.hpp"

namespace tb::service {

Outcome<std::unique_ptr<Service>> Service::create(std::filesystem::path dir) {
    TRY_VOID(host::imp::make_dirs(dir));
    std::unique_ptr<runtime::Runtime> rt;
    try {
        rt = std::make_unique<runtime::Runtime>(4);
    } catch (const std::system_error& e) {
        return std::unexpected(Failure::io(e.code()));
    }
    return std::unique_ptr<Service>(new Service(std::move(dir), std::move(rt), api::http_client()));
}

std::string Service::call(std::string request) { return block_here(call_async(std::move(request))); }

std::string ok_reply(const json::Value& value) {
    json::Value reply = json::Value::object();
    reply["ok"] = value;
    return json::dump(reply);
}

std::string error_reply(const Failure& f) {
    json::Value reply = json::Value::object();
    reply["error"] = f.chained();
    reply["code"] = f.code();
    return json::dump(reply);
}

Task<std::string> Service::call_async(std::string request) {
    auto envelope = json::parse(request);
    if (!envelope) co_return error_reply(Failure::json(envelope.error().message()));
    auto method = envelope->find("method");  // end() for anything but an object
    if (method == envelope->end() || !method->is_string()) co_return error_reply(Failure::plain("missing method"));
    std::string name = std::move(method->get_ref<std::string&>());
    auto it = envelope->find("params");
    json::Value params = it != envelope->end() ? std::move(*it) : json::Value(nullptr);
    auto outcome = co_await dispatch(name, params);
    co_return outcome ? ok_reply(*outcome) : error_reply(outcome.error());
}

Outcome<std::vector<std::uint8_t>> Service::read(std::string bucket, std::string file, std::uint64_t offset,
                                                 std::uint64_t length) {
    return block_here(read_async(std::move(bucket), std::move(file), offset, length));
}

Task<Outcome<std::vector<std::uint8_t>>> Service::read_async(std::string, std::string, std::uint64_t,
                                                             std::uint64_t) {
    // Buckets open with the file commands; until then there is nothing to read.
    co_return failed("no buckets on this computer");
}

Outcome<VaultConfig> Service::cfg() {
    return with([](const Unlocked& u) { return u.cfg; });
}

Outcome<void> Service::save(const Unlocked& u) const {
    auto bytes = TRY(u.cfg.seal(u.key));
    return host::imp::write_atomic(vault_file(), bytes);
}

Outcome<ApiClient> Service::api() {
    auto account = TRY(with([](const Unlocked& u) { return u.cfg.account; }));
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
    if (auto c = cfg()) return c->device_cert.name;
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
