/*
 * Ties browsers to this data folder through a launcher in the run folder and host manifests that
 * name it. browser_register writes the launcher and then the manifests; the other functions read
 * the registration back and compare paths, to tell whether it belongs to this folder and whether a
 * bridge process was started by a registered browser.
 */
#include "desk_register.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "browser/registration.hpp"
#include "desk_sockets.hpp"
#include "params.hpp"
#include "text.hpp"

namespace tb::service::desktop_api {

namespace fs = std::filesystem;
namespace registration = browser::registration;

namespace {

// Where each browser installs the program that starts its native hosts
// (the commands on the path are often scripts that run these).
constexpr std::pair<std::string_view, std::string_view> installed_browsers[] = {
    {"chrome", "/opt/google/chrome/chrome"},
    {"chrome", "/opt/google/chrome-beta/chrome"},
    {"chrome", "/opt/google/chrome-unstable/chrome"},
    {"chromium", "/usr/lib/chromium/chromium"},
    {"chromium", "/usr/lib/chromium-browser/chromium-browser"},
    {"chromium", "/usr/lib64/chromium-browser/chromium-browser"},
    {"edge", "/opt/microsoft/msedge/msedge"},
    {"edge", "/opt/microsoft/msedge-beta/msedge"},
    {"brave", "/opt/brave.com/brave/brave"},
    {"vivaldi", "/opt/vivaldi/vivaldi-bin"},
    {"opera", "/usr/lib/x86_64-linux-gnu/opera/opera"},
    {"opera", "/usr/lib64/opera/opera"},
    {"firefox", "/usr/lib/firefox/firefox"},
    {"firefox", "/usr/lib64/firefox/firefox"},
    {"firefox", "/usr/lib/firefox-esr/firefox-esr"},
    {"firefox", "/opt/firefox/firefox"},
};

// Works on the text alone and resolves no links. A trailing slash leaves an empty last component,
// so "/data/" is cut to "/data"; otherwise the two would compare as different.
fs::path normal(const fs::path& p) {
    fs::path n = p.lexically_normal();
    if (n.has_parent_path() && n.filename().empty()) n = n.parent_path();
    return n;
}

// Compared component by component, so "/data-old" is not inside "/data".
bool inside(const fs::path& path, const fs::path& folder) {
    const fs::path p = normal(path), f = normal(folder);
    if (!p.is_absolute() || !f.is_absolute()) return false;
    // The folder contains the path when all of its components were matched: "/data" against
    // "/data/run/x" runs out after "data". A path equal to the folder counts as inside.
    auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return fi == f.end();
}

}  // namespace

bool bridge_registered(Service& s) {
    auto launcher = registration::registered_launcher("all");
    return launcher && inside(*launcher, s.dir());
}

bool started_by_browser(Service& s, pid_t bridge) {
    auto stat = proc_stat(bridge);
    // Parent 0 means none and 1 is the init process, which adopts orphans, so neither can be a
    // browser.
    if (!stat || stat->parent < 2) return false;
    auto parent = exe_file(stat->parent);
    auto run = run_dir(s);
    if (!parent || !run) return false;
    const fs::path launcher = normal(*run / registration::launcher_name);
    std::vector<std::pair<std::string, std::string>> programs;
    // A chosen list replaces the built-in one, it does not add to it.
    if (auto chosen = desk().browser_programs.get()) programs = std::move(*chosen);
    else
        for (const auto& [browser, path] : installed_browsers) programs.emplace_back(browser, path);
    for (const auto& [browser, path] : programs) {
        // Compares the keys of the files, not the paths as text. A match alone is not enough: that
        // browser's registration must also name exactly this run folder's launcher, otherwise the
        // search goes on.
        if (file_key(path) != parent) continue;
        auto registered = registration::registered_launcher(browser);
        if (registered && normal(*registered) == launcher) return true;
    }
    return false;
}

Reply browser_register(Service& s, const json::Value& params) {
    const std::string* bridge = text_param(params, "bridge");
    if (!bridge) return failed("bridge");
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(*bridge, ec))) return failed(*bridge + " is missing from the app");
    std::vector<std::string> args{"--socket", TRY(bridge_address(s))};
    if (const std::string* app = text_param(params, "app"); app && !app->empty()) {
        args.emplace_back("--app");
        args.push_back(*app);
    }
    const fs::path run = TRY(run_dir(s));
    // Written before the manifests because they carry its path; if this fails, no manifest is
    // written.
    const fs::path launcher = TRY(registration::write_launcher(run, *bridge, args));
    std::vector<std::string> from_app;
    // Entries that are not strings are skipped, and so is a value that is not an array.
    if (const json::Value* ids = param(params, "extension_ids"); ids && ids->is_array())
        for (const auto& id : *ids)
            if (id.is_string()) from_app.push_back(id.get<std::string>());
    const auto ids = TRY(registration::extension_ids(from_app));
    const std::string* browsers = text_param(params, "browsers");
    const auto written = TRY(registration::register_host(launcher, browsers ? *browsers : "all", ids));
    json::Value out = json::Value::array();
    for (const auto& [browser, manifest] : written)
        out.push_back({{"browser", browser}, {"manifest", text::utf8_lossy(manifest.native())}});
    return out;
}

Reply browser_unregister(Service& s) {
    if (!bridge_registered(s)) return nullptr;
    (void)TRY(registration::unregister("all"));
    return nullptr;
}

}  // namespace tb::service::desktop_api
