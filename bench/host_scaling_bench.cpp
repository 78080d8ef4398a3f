// What this machine gives a perfectly parallel program: every thread runs the same
// in-register loop of independent vector multiply-adds (no memory traffic, no
// sharing), so the time on n threads against one thread is the host's own scaling.
// On a virtual machine whose virtual cores share physical ones, or under a turbo
// that lowers the clock with more cores busy, it is below 100 %; parallel-efficiency
// figures of the other benches are read against it.
// Usage: host_scaling_bench <threads> [iterations]; prints "threads=<n> seconds=<wall>".
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Lane = double __attribute__((vector_size(32)));

// Ten independent chains: enough to keep the multiply-add units busy on one core.
__attribute__((target_clones("arch=x86-64-v3", "default"))) double spin(long iterations) {
    std::array<Lane, 10> a;
    for (std::size_t j = 0; j < a.size(); ++j) a[j] = Lane{} + (1.0 + static_cast<double>(j) * 1e-9);
    const Lane m = Lane{} + 0.9999999, c = Lane{} + 1e-7;
    for (long i = 0; i < iterations; ++i) {
        for (auto& x : a) x = x * m + c;
    }
    double sum = 0.0;
    for (const auto& x : a) sum += x[0] + x[3];
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s threads [iterations]\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const long iterations = argc > 2 ? std::atol(argv[2]) : 1'000'000'000;
    std::vector<double> sums(static_cast<std::size_t>(threads));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back([&, t] { sums[static_cast<std::size_t>(t)] = spin(iterations); });
    for (auto& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("threads=%d seconds=%.4f check=%.6g\n", threads, seconds, sums[0]);
    return 0;
}
