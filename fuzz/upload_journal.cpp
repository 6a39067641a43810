// Fuzz target for upload journals as a resumed upload reads them: any text
// (a torn or hostile journal) is a journal or a refusal, and a journal read
// writes a text that reads back as the same journal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bucket.hpp"
#include "record_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tb::bucket::UploadJournal;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto journal = tb::json::from_text<UploadJournal>(text);
    if (!journal) return 0;
    auto again = tb::json::from_text<UploadJournal>(tb::json::to_text(*journal));
    if (!again || *again != *journal) std::abort();
    return 0;
}
