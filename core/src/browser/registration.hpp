// Native-messaging host registration: the browsers and their manifest
// folders, the launcher script that starts the bridge program, the host
// manifests, and the extension identifiers that may connect.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "json.hpp"
#include "store.hpp"

namespace tb::browser::registration {

// The three settings every registration uses.
inline constexpr std::string_view host_name = "app.tambrel.bridge";
inline constexpr std::string_view chromium_extension_id = "hfdmkcbopgknlaejimcbidfeapognmlo";
inline constexpr std::string_view firefox_extension_id = "bridge@tambrel.app";

inline constexpr std::string_view launcher_name = "browser-host.sh";

struct Target {
    std::filesystem::path folder;
    std::string_view browser;  // the name of the browser table
    bool firefox = false;
};

// "all" exactly is every browser in table order; otherwise a comma list of
// names, each trimmed, empty pieces dropped. Without a root the folders lie
// under the user's configuration folder and equal folders are kept once.
Result<std::vector<Target>> targets(std::string_view browsers,
                                    const std::optional<std::filesystem::path>& root = std::nullopt);

json::Value host_manifest(const std::filesystem::path& launcher, bool firefox, const std::vector<std::string>& ids);

// (browser name, manifest path) per manifest written, in target order, each
// written atomically through `ops`. The first failure stops; manifests
// written before it stay.
Result<std::vector<std::pair<std::string, std::filesystem::path>>> register_host(
    const std::filesystem::path& launcher, std::string_view browsers, const std::vector<std::string>& ids,
    const std::optional<std::filesystem::path>& root = std::nullopt,
    const store::FileOps& ops = store::FileOps::system());

// Writes folder/"browser-host.sh" (0755, atomically through `ops`), which
// runs the program with the arguments and then whatever the browser passes.
Result<std::filesystem::path> write_launcher(const std::filesystem::path& folder, const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const store::FileOps& ops = store::FileOps::system());

// The program a launcher written by write_launcher runs; none when the file
// is missing or not in that form.
std::optional<std::filesystem::path> launcher_program(const std::filesystem::path& launcher);

// The `path` of the first readable manifest, in target order.
std::optional<std::string> registered_launcher(std::string_view browsers);

// The manifest paths removed; missing ones are skipped. The launcher stays.
Result<std::vector<std::filesystem::path>> unregister(std::string_view browsers);

// The own extension, the app's and those of TAMBREL_EXTENSION_IDS, sorted,
// each once, every one checked.
Result<std::vector<std::string>> extension_ids(const std::vector<std::string>& from_app);

}  // namespace tb::browser::registration
