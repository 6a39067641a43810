#include "browser/registration.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "text.hpp"

namespace tb::browser::registration {

namespace fs = std::filesystem;

namespace {

struct Browser {
    std::string_view name;
    // Under the configuration folder, or under home for Firefox.
    std::string_view folder;
    std::string_view also;  // a second folder, or empty
};

// Opera reads Chrome's folder as well as its own.
constexpr std::array<Browser, 8> browsers_table{{
    {"chrome", "google-chrome/NativeMessagingHosts", ""},
    {"chromium", "chromium/NativeMessagingHosts", ""},
    {"edge", "microsoft-edge/NativeMessagingHosts", ""},
    {"brave", "BraveSoftware/Brave-Browser/NativeMessagingHosts", ""},
    {"vivaldi", "vivaldi/NativeMessagingHosts", ""},
    {"arc", "Arc/User Data/NativeMessagingHosts", ""},
    {"opera", "opera/NativeMessagingHosts", "google-chrome/NativeMessagingHosts"},
    {"firefox", ".mozilla/native-messaging-hosts", ""},
}};

const Browser* find_browser(std::string_view name) {
    for (const auto& b : browsers_table)
        if (b.name == name) return &b;
    return nullptr;
}

std::vector<std::string_view> split_list(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        auto comma = text.find(',');
        auto piece = text::trim(text.substr(0, comma));
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string_view::npos) return out;
        text.remove_prefix(comma + 1);
    }
}

Result<fs::path> home_dir() {
    if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
    std::array<char, 4096> buf{};
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return fs::path(found->pw_dir);
    return fail(Error::Kind::Other, "no home directory");
}

// $XDG_CONFIG_HOME when it is an absolute path (the only kind it may hold),
// else home/".config".
fs::path config_dir(const fs::path& home) {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return fs::path(x);
    return home / ".config";
}

Result<void> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(Error::io(ec));
    return {};
}

// Written as every other file is, so a kill midway leaves the old file or
// the new one whole, with its final mode before it takes the name.
Result<void> write_text(const fs::path& path, std::string_view text, mode_t mode, const store::FileOps& ops) {
    return store::atomic_write(path, crypto::BytesView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               ops, mode);
}

fs::path manifest_of(const Target& t) { return t.folder / (std::string(host_name) + ".json"); }

// Between single quotes, each single quote inside written as '\''.
std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

bool is_extension_id(std::string_view id) {
    return id.size() == 32 && std::ranges::all_of(id, [](char c) { return c >= 'a' && c <= 'p'; });
}

}  // namespace

Result<std::vector<Target>> targets(std::string_view browsers, const std::optional<fs::path>& root) {
    std::vector<const Browser*> chosen;
    if (browsers == "all") {
        for (const auto& b : browsers_table) chosen.push_back(&b);
    } else {
        for (auto name : split_list(browsers)) {
            const Browser* b = find_browser(name);
            if (!b) return fail(Error::Kind::Other, fmt::format("unknown browser {}", name));
            chosen.push_back(b);
        }
    }
    std::vector<Target> out;
    if (root) {
        for (const Browser* b : chosen) {
            const bool firefox = b->name == "firefox";
            out.push_back({*root / (firefox ? "native-messaging-hosts" : "NativeMessagingHosts"), b->name, firefox});
        }
        return out;
    }
    const fs::path home = TRY(home_dir());
    const fs::path config = config_dir(home);
    auto add = [&](fs::path folder, const Browser* b) {
        // fs::path compares component by component.
        if (std::ranges::any_of(out, [&](const Target& t) { return t.folder == folder; })) return;
        out.push_back({std::move(folder), b->name, b->name == "firefox"});
    };
    for (const Browser* b : chosen) {
        add(b->name == "firefox" ? home / b->folder : config / b->folder, b);
        if (!b->also.empty()) add(config / b->also, b);
    }
    return out;
}

json::Value host_manifest(const fs::path& launcher, bool firefox, const std::vector<std::string>& ids) {
    json::Value m = json::Value::object();
    m["name"] = std::string(host_name);
    m["description"] = "tambrel vault";
    m["path"] = text::utf8_lossy(launcher.native());
    m["type"] = "stdio";
    if (firefox) {
        m["allowed_extensions"] = json::Value::array({std::string(firefox_extension_id)});
    } else {
        json::Value origins = json::Value::array();
        for (const auto& id : ids) origins.push_back(fmt::format("chrome-extension://{}/", id));
        m["allowed_origins"] = std::move(origins);
    }
    return m;
}

Result<std::vector<std::pair<std::string, fs::path>>> register_host(const fs::path& launcher,
                                                                    std::string_view browsers,
                                                                    const std::vector<std::string>& ids,
                                                                    const std::optional<fs::path>& root,
                                                                    const store::FileOps& ops) {
    auto list = TRY(targets(browsers, root));
    std::vector<std::pair<std::string, fs::path>> written;
    for (const auto& t : list) {
        TRY_VOID(make_folder(t.folder));
        std::string text;
        try {
            text = host_manifest(launcher, t.firefox, ids).dump(2);
        } catch (const std::exception& e) {
            return fail(Error::Kind::Json, e.what());
        }
        auto path = manifest_of(t);
        TRY_VOID(write_text(path, text, 0644, ops));
        written.emplace_back(std::string(t.browser), std::move(path));
    }
    return written;
}

Result<fs::path> write_launcher(const fs::path& folder, const fs::path& program, const std::vector<std::string>& args,
                                const store::FileOps& ops) {
    TRY_VOID(make_folder(folder));
    std::string script = "#!/bin/sh\nexec " + shell_quote(program.native());
    for (const auto& a : args) script += " " + shell_quote(a);
    script += " \"$@\"\n";
    auto path = folder / launcher_name;
    TRY_VOID(write_text(path, script, 0755, ops));
    return path;
}

std::optional<fs::path> launcher_program(const fs::path& launcher) {
    std::ifstream in(launcher, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(std::istreambuf_iterator<char>(in), {});
    constexpr std::string_view head = "#!/bin/sh\nexec '";
    if (in.bad() || !text.starts_with(head)) return std::nullopt;
    // The word as shell_quote wrote it: '\'' stands for one quote.
    std::string program;
    for (std::size_t at = head.size(); at < text.size(); ++at) {
        if (text[at] != '\'') {
            program += text[at];
            continue;
        }
        if (text.compare(at, 4, "'\\''") != 0) return program.empty() ? std::nullopt : std::optional<fs::path>(program);
        program += '\'';
        at += 3;
    }
    return std::nullopt;
}

std::optional<std::string> registered_launcher(std::string_view browsers) {
    auto list = targets(browsers);
    if (!list) return std::nullopt;
    for (const auto& t : *list) {
        std::ifstream in(manifest_of(t), std::ios::binary);
        if (!in) continue;
        std::string text(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) continue;
        auto m = json::parse(text);
        if (!m || !m->is_object()) continue;
        auto it = m->find("path");
        if (it != m->end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
}

Result<std::vector<fs::path>> unregister(std::string_view browsers) {
    auto list = TRY(targets(browsers));
    std::vector<fs::path> removed;
    for (const auto& t : list) {
        auto path = manifest_of(t);
        std::error_code ec;
        if (fs::remove(path, ec) && !ec) removed.push_back(std::move(path));
    }
    return removed;
}

Result<std::vector<std::string>> extension_ids(const std::vector<std::string>& from_app) {
    std::vector<std::string> ids{std::string(chromium_extension_id)};
    ids.insert(ids.end(), from_app.begin(), from_app.end());
    if (const char* env = std::getenv("TAMBREL_EXTENSION_IDS"))
        for (auto piece : split_list(env)) ids.emplace_back(piece);
    std::ranges::sort(ids);
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const auto& id : ids)
        if (!is_extension_id(id))
            return fail(Error::Kind::Other, fmt::format("{} is not a Chrome extension id (32 letters a\u2013p)", id));
    return ids;
}

}  // namespace tb::browser::registration
