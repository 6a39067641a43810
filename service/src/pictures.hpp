// Pictures read through the picture module (libtambrel-pictures.so), loaded
// on first use from beside the program or library that holds the service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <cstdint>
#include <expected>

namespace tb::service::pictures {

// Why a picture gave no codes.
struct Unread {
    enum class Kind : std::uint8_t {
        missing,    // the module could not be loaded; `text` says why
        decoder,    // libvips' own words, maybe empty
        too_large,  // more pixels than any QR code needs
        failed,     // the module failed on its own
    };
    Kind kind;
    std::string text;
};

// The texts of the QR codes in the picture at `path`, read by the loader of
// `kind` ("png", "jpeg", "gif" or "webp"), in the order found.
std::expected<std::vector<std::string>, Unread> qr_codes(const std::string& path, std::string_view kind);

}  // namespace tb::service::pictures
