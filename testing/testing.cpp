/*
 * Makes and removes the temporary folders that tests work in, and builds the shared runtime on its
 * first use.
 */
#include "testing.hpp"

#include <stdlib.h>

#include <stdexcept>

#include "runtime.hpp"

namespace tb::testing {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tambrel-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // Removal errors are dropped, since an exception leaving a destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

runtime::Runtime& shared_runtime() {
    static runtime::Runtime rt;
    return rt;
}

}  // namespace tb::testing
