// A website suggestion per redraw of the editor: names found by the whole
// key, by the first word, as a host and not at all, in ASCII and CJK; and
// the one-time build of the lookup.
#include <QHash>
#include <QString>
#include <benchmark/benchmark.h>

#include "known_sites.hpp"

namespace KnownSites = tb::app::KnownSites;

namespace {

void suggest(benchmark::State& state, const char* name) {
    const QString text = QString::fromUtf8(name);
    KnownSites::byKey();
    for (auto _ : state) benchmark::DoNotOptimize(KnownSites::suggestion(text));
}

BENCHMARK_CAPTURE(suggest, whole_key_ascii, "Docker Hub");
BENCHMARK_CAPTURE(suggest, whole_key_cjk, "哔哩哔哩");
BENCHMARK_CAPTURE(suggest, first_word_ascii, "GitHub (work account)");
BENCHMARK_CAPTURE(suggest, first_word_cjk, "淘宝 (个人)");
BENCHMARK_CAPTURE(suggest, host_ascii, "shop.example.org");
BENCHMARK_CAPTURE(suggest, host_cjk, "例子.中国");
BENCHMARK_CAPTURE(suggest, none_ascii, "My bank at the corner");
BENCHMARK_CAPTURE(suggest, none_cjk, "我的银行 账户");

// The build itself, on a table of the same size as the lookup's.
void build(benchmark::State& state) {
    for (auto _ : state) {
        QHash<QString, QString> keys;
        for (const auto& entry : KnownSites::table())
            for (const QString& alias : QString::fromUtf8(entry.pattern).split(u'|', Qt::SkipEmptyParts))
                keys.insert(KnownSites::key(alias), QString::fromUtf8(entry.site));
        benchmark::DoNotOptimize(keys);
    }
}
BENCHMARK(build);

}  // namespace

BENCHMARK_MAIN();
