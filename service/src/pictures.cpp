#include "pictures.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <memory>

#include "qr_pictures.h"

namespace tb::service::pictures {
namespace {

constexpr const char* module_name = "libtambrel-pictures.so";

struct Module {
    tb_pictures_qr_fn qr = nullptr;
    tb_pictures_free_fn free = nullptr;
    std::string fault;  // why it could not be loaded
};

// The folder of the object this code is linked into: libtambrel.so, or the
// program that links the service itself.
std::filesystem::path own_folder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&own_folder), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : path.parent_path();
}

Module load() {
    Module m;
    // Beside the service first; then where the system looks for libraries.
    void* lib = nullptr;
    if (auto folder = own_folder(); !folder.empty())
        lib = ::dlopen((folder / module_name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = ::dlopen(module_name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        m.fault = why ? why : module_name;
        return m;
    }
    m.qr = reinterpret_cast<tb_pictures_qr_fn>(::dlsym(lib, "tb_pictures_qr"));
    m.free = reinterpret_cast<tb_pictures_free_fn>(::dlsym(lib, "tb_pictures_free"));
    if (!m.qr || !m.free) m.fault = std::string(module_name) + " lacks its entry points";
    // Kept loaded for the process's life: libvips and glib cannot be unloaded.
    return m;
}

const Module& module() {
    static const Module& m = *new Module(load());
    return m;
}

}  // namespace

std::expected<std::vector<std::string>, Unread> qr_codes(const std::string& path, std::string_view kind) {
    const Module& m = module();
    if (!m.fault.empty()) return std::unexpected(Unread{Unread::Kind::missing, m.fault});
    char* out = nullptr;
    std::size_t len = 0;
    const int status = m.qr(path.c_str(), std::string(kind).c_str(), &out, &len);
    std::unique_ptr<char, tb_pictures_free_fn> held(out, m.free);
    const std::string_view text = out ? std::string_view(out, len) : std::string_view();
    switch (status) {
        case TB_PICTURES_OK: break;
        case TB_PICTURES_DECODER: return std::unexpected(Unread{Unread::Kind::decoder, std::string(text)});
        case TB_PICTURES_TOO_LARGE: return std::unexpected(Unread{Unread::Kind::too_large, {}});
        default: return std::unexpected(Unread{Unread::Kind::failed, {}});
    }
    std::vector<std::string> codes;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\0', at);
        codes.emplace_back(text.substr(at, end - at));
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return codes;
}

}  // namespace tb::service::pictures
