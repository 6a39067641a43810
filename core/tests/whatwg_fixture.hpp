// What Node's WHATWG URL parser made of the addresses in
// core/tests/fixtures/url/whatwg_hosts.json (testing/whatwg_hosts.mjs
// writes it).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

namespace tb::whatwg {

struct Parsed {
    std::string protocol;  // "https:"
    std::string host;      // "" when the address has none
    std::string port;      // "" for none or the scheme's default
    std::string origin;
};

// Input → what Node gave, or nothing where it refused the address.
inline const std::map<std::string, std::optional<Parsed>>& rows() {
    static const auto table = [] {
        const char* root = std::getenv("TB_SOURCE_DIR");
        std::ifstream in(std::filesystem::path(root ? root : ".") / "core/tests/fixtures/url/whatwg_hosts.json");
        std::stringstream text;
        text << in.rdbuf();
        std::map<std::string, std::optional<Parsed>> out;
        auto doc = nlohmann::json::parse(text.str(), nullptr, false);
        if (doc.is_discarded()) return out;
        for (const auto& r : doc["rows"]) {
            std::optional<Parsed> p;
            if (!r.contains("error"))
                p = Parsed{r["protocol"], r["host"], r["port"], r["origin"]};
            out.emplace(r["input"].get<std::string>(), std::move(p));
        }
        return out;
    }();
    return table;
}

}  // namespace tb::whatwg
