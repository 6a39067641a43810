// Fuzz target for the URL and site readers: any text parses or is refused;
// a parsed address has a lower-case scheme and an origin, its host parses
// again as a host, and the site helpers accept whatever hosts come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "phishing.hpp"
#include "url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace url = tb::url;
    namespace phishing = tb::phishing;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)url::form_decode(text);
    (void)url::percent_decode(text);
    (void)url::encode_segment(text);
    (void)url::domain_to_unicode(text);
    (void)url::parse_host(text);
    if (auto u = url::Url::parse(text)) {
        if (u->scheme.empty()) std::abort();
        for (char c : u->scheme)
            if (c >= 'A' && c <= 'Z') std::abort();
        (void)u->origin();
        (void)u->is_loopback();
        bool special = u->scheme == "http" || u->scheme == "https" || u->scheme == "ws" || u->scheme == "wss" ||
                       u->scheme == "ftp";
        if (special && u->host && !u->host->empty()) {
            auto again = url::parse_host(*u->host);
            if (!again || *again != *u->host) std::abort();
        }
    }
    // The text cut in two as a page host and a saved host.
    std::string_view page = text.substr(0, text.find('\n'));
    std::string_view saved = page.size() < text.size() ? text.substr(page.size() + 1) : std::string_view{};
    (void)phishing::is_private(page);
    (void)phishing::split(page);
    (void)phishing::unicode(page);
    (void)phishing::skeleton(page.substr(0, 256));
    (void)phishing::lookalike_of(page.substr(0, 256), saved.substr(0, 256));
    return 0;
}
