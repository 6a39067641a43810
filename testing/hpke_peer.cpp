#include "hpke_peer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "b64.hpp"
#include "testing.hpp"
#include "paths.hpp"

namespace tb::testing {

Result<std::string> hpke_open(const crypto::Key32& secret, crypto::BytesView info, crypto::BytesView aad,
                              crypto::BytesView sealed) {
    std::string modules = build_dir() + "/npm/node_modules";
    if (!std::filesystem::exists(modules + "/@hpke/core"))
        throw std::runtime_error("@hpke/core is not installed in " + modules + "; run scripts/test");
    // A file, not arguments: a package may be larger than one argument may.
    TempDir dir;
    auto input = dir.path() / "in.json";
    {
        nlohmann::json args{{"secret", b64::enc(secret.bytes())},
                            {"info", b64::enc(info)},
                            {"aad", b64::enc(aad)},
                            {"sealed", b64::enc(sealed)}};
        std::ofstream(input) << args.dump();
    }
    auto errors = dir.path() / "err.txt";
    auto command = "node '" + source_dir() + "/testing/hpke_open.mjs" + "' '" + modules + "' '" + input.string() + "' 2>'" +
                   errors.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("could not start node");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    int status = pclose(pipe.release());
    if (status != 0) {
        std::ifstream in(errors);
        return fail(Error::Kind::Other, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    auto plain = TRY(b64::dec(out));
    return std::string(plain.begin(), plain.end());
}

}  // namespace tb::testing
