// Detection and the reader dispatch; until they land every file is refused.
#include "devtools/import.hpp"

namespace tb::devtools::import {

Result<Source> detect(std::string_view, std::span<const std::uint8_t>) {
    return fail(Error::Kind::Other, "not supported yet");
}

Result<ImportSet> parse_with(Source, std::span<const std::uint8_t>, const std::optional<crypto::SecretString>&) {
    return fail(Error::Kind::Other, "not supported yet");
}

}  // namespace tb::devtools::import
