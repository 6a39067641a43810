#include "browser/handler.hpp"

#include "book.hpp"

namespace tb::browser {

namespace {

std::string type_of(const json::Value& request) {
    if (!request.is_object()) return {};
    auto it = request.find("type");
    if (it == request.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

}  // namespace

Task<Handled> handle(LoginStore& store, const json::Value& request) {
    co_return co_await handle_saving(store, type_of(request), request);
}

Task<HostResult<secrets::SecretsBook>> book_of(LoginStore& store, bool fresh) {
    auto book = co_await store.book(fresh);
    if (book) (void)book->normalize_vaults();
    co_return book;
}

Task<HostResult<json::Value>> edit(LoginStore& store, Change change) {
    co_return co_await store.edit(std::move(change));
}

}  // namespace tb::browser
