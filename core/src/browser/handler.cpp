/*
 * Routes a request by its type, first to the lookups and then to saving, and gives both the same
 * way to reach the store. A type neither of them knows comes back as nothing.
 */
#include "browser/handler.hpp"

#include "book.hpp"
#include "browser/lookups.hpp"

namespace tb::browser {

std::string request_type(const json::Value& request) {
    if (!request.is_object()) return {};
    auto it = request.find("type");
    if (it == request.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

Task<Handled> handle(LoginStore& store, const json::Value& request) {
    std::string type = request_type(request);
    auto looked_up = co_await handle_lookups(store, type, request);
    if (looked_up) co_return looked_up;
    co_return co_await handle_saving(store, std::move(type), request);
}

Task<HostResult<secrets::SecretsBook>> book_of(LoginStore& store, bool fresh) {
    auto book = co_await store.book(fresh);
    // This works on the copy, so the store's own book stays as it was.
    if (book) (void)book->normalize_vaults();
    co_return book;
}

Task<HostResult<json::Value>> edit(LoginStore& store, Change change) {
    co_return co_await store.edit(std::move(change));
}

}  // namespace tb::browser
