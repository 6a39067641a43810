// A loopback leaked-password range service (cpp-httplib on 127.0.0.1, a free
// port): GET {base}{5 hex digits} answers the "SUFFIX:COUNT" lines of the
// hashes it holds under that prefix, padded with count-0 lines when asked
// for padding. Tests script its status or replace its body to answer badly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::testing {

class RangeServer {
public:
    struct Seen {
        std::string target;
        std::optional<std::string> user_agent;
        std::optional<std::string> add_padding;
        std::vector<std::string> header_names;  // as sent, every one
    };

    RangeServer();
    ~RangeServer();
    RangeServer(const RangeServer&) = delete;
    RangeServer& operator=(const RangeServer&) = delete;

    // "http://127.0.0.1:<port>/range/": the prefix goes right after it.
    std::string base() const;

    // The password's SHA-1 is known to have leaked `count` times.
    void add(std::string_view password, std::uint64_t count);
    // Every answer from now on has this status (200 restores the lines).
    void set_status(int status);
    // Every answer from now on has exactly this body.
    void set_body(std::optional<std::string> body);
    // Count-0 lines added to a padded answer.
    void set_padding(std::size_t lines);

    std::vector<Seen> requests() const;

    // Upper-case hex SHA-1 of the text, as the service keys it.
    static std::string sha1_hex(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tb::testing
