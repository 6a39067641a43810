// Fuzz target for the import readers of text files: the first byte picks
// the format (dotenv, every CSV dialect, Bitwarden JSON, Tambrel's own
// export), the rest is the file. Any bytes give items or a refusal, and
// what a reader gives passes the shared pass after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "devtools/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace import = tb::devtools::import;
    using S = import::Source;
    static constexpr S::Value sources[] = {S::dotenv,         S::one_password_csv, S::bitwarden_json,
                                           S::bitwarden_csv,  S::chrome_csv,       S::edge_csv,
                                           S::firefox_csv,    S::apple_passwords_csv, S::last_pass_csv,
                                           S::kee_pass_csv,   S::tambrel};
    if (size == 0) return 0;
    std::span<const std::uint8_t> file(data + 1, size - 1);
    S source = sources[data[0] % std::size(sources)];
    if (auto set = import::parse(source, file)) import::post_pass(*set);
    static constexpr std::string_view names[] = {"export.csv", "vault.json", ".env", "passwords.txt"};
    (void)import::detect(names[data[0] % std::size(names)], file);
    (void)import::csv_rows(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    return 0;
}
