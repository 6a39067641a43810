// "qr_decode": the picture is read by the picture module (pictures.hpp), so
// libvips is loaded only once a picture is asked for.
#include <string>

#include "desk_commands.hpp"
#include "pictures.hpp"
#include "text.hpp"

namespace tb::service::desktop_api {
namespace {

// The loader the file name's extension names; nothing looks at the content.
const char* loader_for(const std::string& path) {
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return nullptr;
    const std::string ext = text::ascii_lower(std::string_view(path).substr(dot + 1));
    if (ext == "png") return "png";
    if (ext == "jpg" || ext == "jpeg") return "jpeg";
    if (ext == "gif") return "gif";
    if (ext == "webp") return "webp";
    return nullptr;
}

Failure unread(const pictures::Unread& why) {
    using K = pictures::Unread::Kind;
    switch (why.kind) {
        case K::missing: return Failure::platform("the picture reader could not be loaded: " + why.text);
        case K::too_large: return Failure::platform("the picture is too large");
        case K::decoder: {
            std::string text(text::trim(why.text));
            return Failure::platform(text.empty() ? "the picture could not be decoded" : text);
        }
        case K::failed: break;
    }
    return Failure::plain("internal error");
}

}  // namespace

Outcome<json::Value> qr_decode(const std::string& path) {
    const char* kind = loader_for(path);
    if (!kind)
        return std::unexpected(
            Failure::platform("not a PNG, JPEG, GIF or WebP file name").context("can't open " + path));
    auto codes = pictures::qr_codes(path, kind);
    if (!codes) {
        // A fault of the reader's own is answered as any other would be.
        if (codes.error().kind == pictures::Unread::Kind::failed) return std::unexpected(unread(codes.error()));
        return std::unexpected(unread(codes.error()).context("can't open " + path));
    }
    json::Value texts = json::Value::array();
    for (const auto& code : *codes) texts.push_back(text::utf8_lossy(code));
    if (texts.empty()) return failed("no QR code found in that image");
    return texts;
}

}  // namespace tb::service::desktop_api
