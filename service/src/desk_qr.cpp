// The only file of the service that sees libvips and glib.
#include <vips/vips.h>
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <memory>
#include <string>

#include "desk_commands.hpp"
#include "text.hpp"

namespace tb::service::desktop_api {
namespace {

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Past this a picture is refused before its pixels are decoded: no QR code
// needs it, and the grey copy alone would take that many bytes.
constexpr std::uint64_t most_pixels = 1u << 26;

bool ready() {
    static const bool ok = [] {
        if (vips_init("tambrel") != 0) return false;
        // The same path may hold another picture by the next call.
        vips_cache_set_max(0);
        vips_block_untrusted_set(TRUE);
        return true;
    }();
    return ok;
}

// libvips keeps its errors in one text shared by every thread.
std::string vips_cause() {
    std::string text(text::trim(vips_error_buffer()));
    vips_error_clear();
    return text.empty() ? "the picture could not be decoded" : text;
}

// The loader the file name's extension names; nothing looks at the content.
using Loader = int (*)(const char*, VipsImage**, ...);
Loader loader_for(const std::string& path) {
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return nullptr;
    const std::string ext = text::ascii_lower(std::string_view(path).substr(dot + 1));
    if (ext == "png") return vips_pngload;
    if (ext == "jpg" || ext == "jpeg") return vips_jpegload;
    if (ext == "gif") return vips_gifload;
    if (ext == "webp") return vips_webpload;
    return nullptr;
}

// Applies one libvips step that makes a new picture from `in`.
template <class F>
Outcome<Image> step(const Image& in, F f) {
    VipsImage* out = nullptr;
    if (f(in.get(), &out) != 0) return std::unexpected(Failure::platform(vips_cause()));
    return Image(out);
}

// The picture as 8-bit grey, one byte a pixel, row after row.
Outcome<std::pair<Image, std::string>> grey(const std::string& path) {
    if (!ready()) return std::unexpected(Failure::platform(vips_cause()));
    Loader load = loader_for(path);
    if (!load) return std::unexpected(Failure::platform("not a PNG, JPEG, GIF or WebP file name"));
    VipsImage* raw = nullptr;
    if (load(path.c_str(), &raw, nullptr) != 0) return std::unexpected(Failure::platform(vips_cause()));
    Image image(raw);
    const auto pixels = std::uint64_t(vips_image_get_width(raw)) * std::uint64_t(vips_image_get_height(raw));
    if (pixels > most_pixels) return std::unexpected(Failure::platform("the picture is too large"));
    // Transparent parts count as white paper.
    if (vips_image_hasalpha(image.get())) {
        image = TRY(step(image, [](VipsImage* in, VipsImage** out) {
            VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
            const int rc = vips_flatten(in, out, "background", white, nullptr);
            vips_area_unref(VIPS_AREA(white));
            return rc;
        }));
    }
    image = TRY(step(image, [](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
    }));
    image = TRY(step(image, [](VipsImage* in, VipsImage** out) {
        return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, nullptr);
    }));
    image = TRY(step(image, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, nullptr); }));
    image = TRY(step(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); }));
    std::size_t size = 0;
    void* bytes = vips_image_write_to_memory(image.get(), &size);
    if (!bytes) return std::unexpected(Failure::platform(vips_cause()));
    std::string out(static_cast<const char*>(bytes), size);
    g_free(bytes);
    return std::pair(std::move(image), std::move(out));
}

}  // namespace

Outcome<json::Value> qr_decode(const std::string& path) {
    auto picture = grey(path);
    if (!picture) return std::unexpected(std::move(picture).error().context("can't open " + path));
    const auto& [image, pixels] = *picture;
    const int width = vips_image_get_width(image.get());
    const int height = vips_image_get_height(image.get());
    const ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height,
                                ZXing::ImageFormat::Lum);
    const auto found = ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    json::Value texts = json::Value::array();
    for (const auto& code : found)
        if (code.isValid()) texts.push_back(text::utf8_lossy(code.text()));
    if (texts.empty()) return failed("no QR code found in that image");
    return texts;
}

}  // namespace tb::service::desktop_api
