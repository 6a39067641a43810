/*
 * Hands the command line to the bridge and returns its exit code.
 */
#include "bridge.hpp"

int main(int argc, char** argv) {
    return tb::bridge::run(tb::bridge::args({argv, static_cast<std::size_t>(argc)}));
}
