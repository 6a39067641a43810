/*
 * Each answer is worked out on the first call and kept in a function-local static. The source
 * folder is read from the cache file in the build folder. A lookup that throws leaves its static
 * unset, so the next call tries again.
 */
#include "paths.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tb::testing {

namespace fs = std::filesystem;

const std::string& build_dir() {
    static const std::string dir = [] {
        for (fs::path p = fs::read_symlink("/proc/self/exe").parent_path(); !p.empty(); p = p.parent_path()) {
            if (fs::exists(p / "CMakeCache.txt")) return p.string();
            // The root is its own parent, so without this the climb would never end.
            if (p == p.root_path()) break;
        }
        throw std::runtime_error("no CMakeCache.txt above the test program");
    }();
    return dir;
}

const std::string& source_dir() {
    static const std::string dir = [] {
        std::ifstream cache(build_dir() + "/CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (std::string line; std::getline(cache, line);)
            if (line.starts_with(key)) return line.substr(key.size());
        throw std::runtime_error("CMakeCache.txt names no source folder");
    }();
    return dir;
}

}  // namespace tb::testing
