// Frames of 100 B and 1 MiB through the bridge's relay (browser pipe to the
// app's socket and back) beside the same round trip over a bare socket pair.
// The relay adds two pipe hops and its helper threads; its peak memory should
// stay near one frame per direction.
#include <benchmark/benchmark.h>

#include "bridge.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <cstring>
#include <semaphore>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tb::bridge;

namespace {

void write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n <= 0) std::abort();
        data = data.subspan(static_cast<std::size_t>(n));
    }
}

Body framed(std::size_t size) {
    Body out(4 + size, 'x');
    auto p = length_prefix(static_cast<std::uint32_t>(size));
    std::memcpy(out.data(), p.data(), 4);
    return out;
}

double max_rss_mib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Sends every frame back where it came from until its input ends.
void echo(int fd) {
    while (auto body = read_frame(fd)) {
        if (write_frame(fd, *body)) return;
    }
}

// One frame out through `out` and back in through `in` per iteration; the
// writer runs apart so a frame larger than the pipes cannot stall the reader.
void round_trips(benchmark::State& state, int out, int in) {
    const Body frame = framed(static_cast<std::size_t>(state.range(0)));
    std::counting_semaphore<> go(0);
    std::atomic<bool> stop = false;
    std::jthread writer([&] {
        for (;;) {
            go.acquire();
            if (stop) return;
            write_all(out, frame);
        }
    });
    for (auto _ : state) {
        go.release();
        auto back = read_frame(in);
        if (!back) std::abort();
        benchmark::DoNotOptimize(back->data());
    }
    stop = true;
    go.release();
    state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}

void BM_SocketPair(benchmark::State& state) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    std::jthread app([&] { echo(fds[1]); });
    round_trips(state, fds[0], fds[0]);
    ::shutdown(fds[0], SHUT_WR);
    app.join();
    ::close(fds[0]);
    ::close(fds[1]);
    state.counters["max_rss_MiB"] = max_rss_mib();
}

void BM_Relay(benchmark::State& state) {
    int in[2], out[2], app[2];
    if (::pipe(in) || ::pipe(out) || ::socketpair(AF_UNIX, SOCK_STREAM, 0, app)) std::abort();
    Options o;
    o.input = in[0];
    o.output = out[1];
    std::jthread peer([&] { echo(app[1]); });
    asio::io_context loop;
    Socket socket(loop, asio::local::stream_protocol(), app[0]);
    asio::co_spawn(loop, relay(socket, o), asio::detached);
    std::jthread runner([&] { loop.run(); });
    round_trips(state, in[1], out[0]);
    ::close(in[1]);
    runner.join();
    peer.join();
    for (int fd : {in[0], out[0], out[1], app[1]}) ::close(fd);
    state.counters["max_rss_MiB"] = max_rss_mib();
}

}  // namespace

BENCHMARK(BM_SocketPair)->Arg(100)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_Relay)->Arg(100)->Arg(1 << 20)->UseRealTime();
