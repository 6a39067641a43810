/*
 * Gives C callers one process-wide service: tb_init publishes it in an atomic slot, and tb_call
 * and tb_read load that slot on entry, answering with a fixed error reply or -1 while it is empty.
 * Reply texts are heap copies that the caller hands back through tb_free, which wipes them before
 * freeing. The hardware key provider is set without looking at the slot, so that call needs no
 * tb_init before it.
 */
#include "cabi.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hwkey_api.hpp"
#include "service.hpp"
#include "tambrel.h"

using namespace tb::service;

// No exception may reach a C caller: these functions are noexcept, so a fault
// nobody turned into a reply ends the process.

extern "C" char* tb_init(const char* data_dir) noexcept {
    if (cabi::SERVICE.load(std::memory_order_acquire)) return cabi::out(R"({"ok":null})");
    auto made = Service::create(cabi::in(data_dir));
    if (!made) {
        tb::json::Value reply = tb::json::Value::object();
        reply["code"] = "error";
        reply["error"] = made.error().message();
        return cabi::out(tb::json::dump(reply));
    }
    // Two starts may race: the first to publish wins, the other service goes.
    Service* none = nullptr;
    // On success the slot owns the service, hence the release; the loser's stays in `made`, which
    // destroys it on return, and its caller still gets the ok reply.
    if (cabi::SERVICE.compare_exchange_strong(none, made->get(), std::memory_order_acq_rel))
        (void)made->release();
    return cabi::out(R"({"ok":null})");
}

extern "C" char* tb_call(const char* request) noexcept {
    Service* svc = cabi::SERVICE.load(std::memory_order_acquire);
    if (!svc) return cabi::out(cabi::not_initialized);
    return cabi::out_outcome(svc->call_outcome(cabi::in(request)));
}

extern "C" int64_t tb_read(const char* bucket, const char* file, uint64_t offset, uint64_t length, uint8_t* dest,
                           size_t capacity) noexcept {
    Service* svc = cabi::SERVICE.load(std::memory_order_acquire);
    if (!svc) return -1;
    // A length of 100 with a capacity of 64 becomes a span of 64 bytes, so the read cannot run
    // past `dest`.
    auto n = static_cast<std::size_t>(std::min<uint64_t>(length, capacity));
    auto read = svc->read(cabi::in(bucket), cabi::in(file), offset, std::span(dest, n));
    if (!read) return -1;
    return static_cast<int64_t>(*read);
}

extern "C" void tb_free(char* reply) noexcept {
    cabi::wipe(reply);
    std::free(reply);
}

extern "C" void tb_hw_set_provider(const char* name, tb_hw_status_fn status, tb_hw_create_fn create,
                                   tb_hw_sign_fn sign, tb_hw_delete_fn del) noexcept {
    // The four callbacks come as a set: one missing passes on no provider at all rather than a
    // partial one.
    if (!status || !create || !sign || !del) return hwkey_api::set_provider(nullptr);
    hwkey_api::set_provider(std::make_shared<hwkey_api::CProvider>(cabi::in(name), status, create, sign, del));
}
