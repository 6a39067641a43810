// The module that reads pictures for "qr_decode": libvips decodes them and
// ZXing finds their QR codes. The service loads it on the first picture it
// reads (pictures.cpp), so no other command pays for loading libvips, glib
// and the rest of their tree. Its one entry point is tb_pictures_qr.
#include <vips/vips.h>
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "qr_pictures.h"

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

// What went wrong, as the caller gets it: a status and its text.
struct Fault {
    int status;
    std::string text;
};

// libvips keeps its errors in one text shared by every thread.
Fault vips_fault() {
    Fault f{TB_PICTURES_DECODER, vips_error_buffer()};
    vips_error_clear();
    return f;
}

using Loader = int (*)(const char*, VipsImage**, ...);
Loader loader_for(std::string_view kind) {
    if (kind == "png") return vips_pngload;
    if (kind == "jpeg") return vips_jpegload;
    if (kind == "gif") return vips_gifload;
    if (kind == "webp") return vips_webpload;
    return nullptr;
}

// Applies one libvips step that makes a new picture from `in`; false when it failed.
template <class F>
bool step(Image& image, F f) {
    VipsImage* out = nullptr;
    if (f(image.get(), &out) != 0) return false;
    image.reset(out);
    return true;
}

// The picture as 8-bit grey, one byte a pixel, row after row.
bool grey(const char* path, Loader load, Image& image, std::string& pixels, Fault& fault) {
    if (!ready()) return fault = vips_fault(), false;
    VipsImage* raw = nullptr;
    if (load(path, &raw, nullptr) != 0) return fault = vips_fault(), false;
    image.reset(raw);
    const auto count = std::uint64_t(vips_image_get_width(raw)) * std::uint64_t(vips_image_get_height(raw));
    if (count > most_pixels) return fault = Fault{TB_PICTURES_TOO_LARGE, {}}, false;
    // Transparent parts count as white paper.
    if (vips_image_hasalpha(image.get()) && !step(image, [](VipsImage* in, VipsImage** out) {
            VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
            const int rc = vips_flatten(in, out, "background", white, nullptr);
            vips_area_unref(VIPS_AREA(white));
            return rc;
        }))
        return fault = vips_fault(), false;
    const bool done =
        step(image, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        }) &&
        step(image, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_B_W, nullptr);
        }) &&
        step(image, [](VipsImage* in, VipsImage** out) { return vips_extract_band(in, out, 0, nullptr); }) &&
        step(image, [](VipsImage* in, VipsImage** out) { return vips_cast_uchar(in, out, nullptr); });
    if (!done) return fault = vips_fault(), false;
    std::size_t size = 0;
    void* bytes = vips_image_write_to_memory(image.get(), &size);
    if (!bytes) return fault = vips_fault(), false;
    pixels.assign(static_cast<const char*>(bytes), size);
    g_free(bytes);
    return true;
}

// A copy in malloc'd memory, which the caller hands to tb_pictures_free.
char* handed_over(const std::string& text, std::size_t* len) {
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    *len = text.size();
    return out;
}

}  // namespace

extern "C" int tb_pictures_qr(const char* path, const char* kind, char** out, size_t* len) noexcept {
    *out = nullptr;
    *len = 0;
    try {
        Loader load = loader_for(kind);
        if (!load) return TB_PICTURES_FAILED;
        Image image;
        std::string pixels;
        Fault fault;
        if (!grey(path, load, image, pixels, fault)) {
            *out = handed_over(fault.text, len);
            return *out ? fault.status : TB_PICTURES_FAILED;
        }
        const ZXing::ImageView view(reinterpret_cast<const std::uint8_t*>(pixels.data()),
                                    vips_image_get_width(image.get()), vips_image_get_height(image.get()),
                                    ZXing::ImageFormat::Lum);
        const auto found = ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
        std::string codes;
        for (const auto& code : found)
            if (code.isValid()) {
                codes += code.text();
                codes += '\0';
            }
        *out = handed_over(codes, len);
        return *out ? TB_PICTURES_OK : TB_PICTURES_FAILED;
    } catch (...) {
        return TB_PICTURES_FAILED;
    }
}

extern "C" void tb_pictures_free(char* text) noexcept { std::free(text); }
