#include "browser/login_store.hpp"

namespace tb::browser {

Task<Handled> handle_saving(LoginStore&, std::string, const json::Value&) {
    co_return std::nullopt;
}

}  // namespace tb::browser
