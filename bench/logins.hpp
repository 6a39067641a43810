// Vaults of n logins for the benchmarks of whole vaults: a data folder whose
// Personal vault holds them (written straight into the book, past the item
// rules), and the same entries as KeePass XML for keepassxc-cli to import.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "b64.hpp"
#include "book.hpp"
#include "service.hpp"
#include "vault.hpp"

namespace tb::bench {

inline std::string login_name(std::size_t i) { return fmt::format("Login {:05}", i); }
inline std::string login_user(std::size_t i) { return fmt::format("user{}@example.com", i); }
inline std::string login_url(std::size_t i) { return fmt::format("https://site{}.example.com/login", i); }
inline std::string login_password(std::size_t i) { return fmt::format("pw-{}-Kq8vZ3rT1xLm", i); }

// Adds logins first..first+n to the open vault's Personal vault in one save.
inline void add_logins(service::Service& s, std::size_t first, std::size_t n) {
    s.update_cfg([&](vault::VaultConfig& cfg) {
         auto [home, env] = cfg.secrets.resolve_vault("Personal").value();
         auto& items = cfg.secrets.projects.at(home).env_data_mut(env).items;
         for (std::size_t i = first; i < first + n; ++i) {
             auto item = secrets::SecretItem::make(login_password(i));
             item.kind = secrets::ItemKind::password;
             item.id = ItemId::random();
             item.username = login_user(i);
             item.url = login_url(i);
             items.emplace(login_name(i), std::move(item));
         }
     }).value();
}

// A data folder holding a vault of n logins, and its key.
struct LoginVault {
    std::filesystem::path dir;
    std::string key = b64::enc(crypto::Key32::random().bytes());

    LoginVault(const std::filesystem::path& at, std::size_t n) : dir(at) {
        std::filesystem::remove_all(dir);
        auto s = std::move(service::Service::create(dir).value());
        auto call = [&](const std::string& request) {
            auto reply = s->call(request);
            if (!reply.starts_with(R"({"ok")")) throw std::runtime_error(reply);
        };
        call(fmt::format(R"({{"method":"create_vault","params":{{"vault_key":"{}"}}}})", key));
        call(R"({"method":"secrets_vaults"})");
        if (n) add_logins(*s, 0, n);
    }
    std::uintmax_t file_bytes() const { return std::filesystem::file_size(dir / "vault.bin"); }
};

// Standard base64 of a KeePass UUID whose last eight bytes count `n`.
inline std::string keepass_uuid(std::size_t n) {
    unsigned char uuid[16] = {};
    for (std::size_t b = 0; b < 8; ++b) uuid[15 - b] = static_cast<unsigned char>(n >> (8 * b));
    unsigned char text[25];
    EVP_EncodeBlock(text, uuid, 16);
    return std::string(reinterpret_cast<char*>(text), 24);
}

// The same logins as a KeePass 2 XML export.
inline void write_keepass_xml(const std::filesystem::path& path, std::size_t n) {
    std::ofstream out(path);
    out << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\n"
        << "<KeePassFile><Meta><Generator>bench</Generator><DatabaseName>bench</DatabaseName></Meta><Root><Group>"
        << "<UUID>" << keepass_uuid(0) << "</UUID><Name>Root</Name>\n";
    for (std::size_t i = 0; i < n; ++i) {
        out << "<Entry><UUID>" << keepass_uuid(i + 1) << "</UUID>"
            << "<String><Key>Title</Key><Value>" << login_name(i) << "</Value></String>"
            << "<String><Key>UserName</Key><Value>" << login_user(i) << "</Value></String>"
            << "<String><Key>Password</Key><Value ProtectInMemory=\"True\">" << login_password(i)
            << "</Value></String>"
            << "<String><Key>URL</Key><Value>" << login_url(i) << "</Value></String></Entry>\n";
    }
    out << "</Group></Root></KeePassFile>\n";
}

}  // namespace tb::bench
