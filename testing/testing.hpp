// Shared helpers for the test programs.
#pragma once

#include <filesystem>
#include <string>

namespace tb::runtime {
class Runtime;
}

namespace tb::testing {

// One runtime for the tests of a program that need no runtime of their own.
runtime::Runtime& shared_runtime();

// A fresh private folder under the system temporary folder, removed when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tb::testing
