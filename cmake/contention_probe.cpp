// A fixed compile whose CPU time scripts/build-report compares with its time
// on a quiet machine, to see how contended a build was. Not part of any
// program: change it and the quiet figure in build-report goes stale.
#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <variant>
#include <vector>

namespace {

template <int N>
struct Step {
    static std::string run(const std::string& s) {
        std::map<std::string, std::vector<int>> m;
        m[s].push_back(N);
        std::variant<int, std::string, double> v = s;
        std::string out = std::visit([](const auto& x) {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>) return x;
            else return std::to_string(x);
        }, v);
        std::regex re("a+" + std::to_string(N));
        if (std::regex_search(out, re)) out += "!";
        std::function<std::string(std::string)> f = [](std::string t) { std::sort(t.begin(), t.end()); return t; };
        return Step<N - 1>::run(f(out) + std::to_string(m.size()));
    }
};

template <>
struct Step<0> {
    static std::string run(const std::string& s) { return s; }
};

}  // namespace

std::string contention_probe(const std::string& s) { return Step<6>::run(s); }
