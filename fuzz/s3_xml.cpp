// Fuzz target for what an S3-compatible store answers: list pages, the
// multipart start answer, error bodies and ranged reads. The first byte
// picks the reader. Never a crash, and a ranged read never gives more than
// was asked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "s3.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace store = tb::store;
    if (size < 3) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    switch (data[0] % 3) {
    case 0:
        if (auto page = store::parse_list_page(text, "idx/"); page && page->next && page->next->empty()) std::abort();
        break;
    case 1:
        if (auto id = store::upload_id_of(text); id && id->empty()) std::abort();
        break;
    default: {
        // A status, then a Content-Range value up to the first newline, then the body.
        tb::api::HttpResponse r;
        r.status = static_cast<std::uint16_t>(100 + (data[1] << 8 | data[2]) % 500);
        auto nl = text.find('\n');
        if (nl != std::string::npos) {
            r.headers.push_back({"content-range", text.substr(0, nl)});
            r.body = text.substr(nl + 1);
        } else {
            r.body = text;
        }
        std::uint64_t offset = data[1] % 64, length = data[2] % 128;
        if (auto bytes = store::range_answer(r, "k", offset, length); bytes && bytes->size() > length) std::abort();
        (void)store::check(r, "k");
        break;
    }
    }
    return 0;
}
