// The developer tools commands, the "devtools_" family: imports and their
// preview, exports, rotation reminders, vault comparison, SSH keys, and the
// push targets with the push (devtools_push.hpp). Also the file an import
// reads, given as a path or as its content, with its format.
#pragma once

#include <string_view>
#include <utility>

#include "crypto.hpp"
#include "dispatch.hpp"
#include "ids.hpp"

namespace tb::devtools::import {
struct Source;
struct ImportSet;
}  // namespace tb::devtools::import
namespace tb::secrets {
struct SecretsBook;
}

namespace tb::service::devtools_api {

// The import file's bytes and its format: "content_b64" (base64url) wins
// over "path"; "format" names the format, else it is detected from
// "file_name" (or the path's last part) and the bytes.
Outcome<std::pair<crypto::SecretBytes, devtools::import::Source>> read_source(const json::Value& params);
// The import file read and parsed, with "password" when one is given.
Outcome<devtools::import::ImportSet> read_import(const json::Value& params);
// The vault a name or id text names, and its storage slot.
Outcome<std::pair<ProjectId, EnvId>> vault_ids(const secrets::SecretsBook& book, std::string_view vault);

// Every "devtools_" command.
Task<Reply> devtools_call(Service& s, std::string_view name, const json::Value& params);

}  // namespace tb::service::devtools_api
