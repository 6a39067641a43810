// Where the build tree and the source tree of the running test program are.
// Found at run time, not compiled in, so the same commit compiles to the same
// objects in any clone and ccache hits across clones.
#pragma once

#include <string>

namespace tb::testing {

// The build folder: the nearest folder above the program holding
// CMakeCache.txt.
const std::string& build_dir();
// The source folder that build was configured from.
const std::string& source_dir();

}  // namespace tb::testing
