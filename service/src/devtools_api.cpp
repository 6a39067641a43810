#include "devtools_api.hpp"

#include "b64.hpp"
#include "book.hpp"
#include "devtools/import.hpp"
#include "host.hpp"
#include "params.hpp"
#include "text.hpp"

namespace tb::service::devtools_api {

using devtools::import::Source;

Outcome<std::pair<crypto::SecretBytes, Source>> read_source(const json::Value& params) {
    crypto::SecretBytes bytes;
    std::string name;
    if (const std::string* content = text_param(params, "content_b64")) {
        bytes = TRY(b64::dec_secret(*content));
    } else {
        const std::string* path = text_param(params, "path");
        if (!path || path->empty()) return failed("missing path");
        auto read = host::imp::read(*path);
        if (!read) return std::unexpected(std::move(read).error().context("reading " + *path));
        bytes.assign(read->begin(), read->end());
        crypto::wipe(read->data(), read->size());
        name = text::utf8_lossy(std::filesystem::path(*path).filename().string());
    }
    if (const std::string* file_name = text_param(params, "file_name")) name = *file_name;

    const std::string* word = text_param(params, "format");
    auto named = TRY(Source::parse(word ? std::string_view(*word) : std::string_view("auto")));
    if (named) return std::pair{std::move(bytes), *named};
    auto detected = TRY(devtools::import::detect(name, bytes));
    return std::pair{std::move(bytes), detected};
}

Outcome<devtools::import::ImportSet> read_import(const json::Value& params) {
    auto [bytes, source] = TRY(read_source(params));
    std::optional<crypto::SecretString> password;
    if (const std::string* p = text_param(params, "password")) password.emplace(*p);
    return TRY(devtools::import::parse_with(source, bytes, password));
}

Outcome<std::pair<ProjectId, EnvId>> vault_ids(const secrets::SecretsBook& book, std::string_view vault) {
    return TRY(book.resolve_vault(vault));
}

}  // namespace tb::service::devtools_api
