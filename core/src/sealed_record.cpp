#include "sealed_record.hpp"

namespace tb::sealed_record {

crypto::Bytes seal_text(const crypto::Key32& key, const json::Out& text, std::string_view aad) {
    return crypto::seal(key, text.view(), aad);
}

}  // namespace tb::sealed_record
