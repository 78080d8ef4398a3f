#include "common/uuid.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <pthread.h>
#include <sys/random.h>

namespace tarvelo::uuid {
namespace {

// A forked child starts with a copy of the forking thread's generator; bumping this in the
// child makes that copy reseed instead of repeating the parent's ids.
std::atomic<std::uint64_t> fork_generation{0};
[[maybe_unused]] const int fork_hook =
    pthread_atfork(nullptr, nullptr, [] { fork_generation.fetch_add(1, std::memory_order_relaxed); });

void fill_from_os(void* out, std::size_t size) {
    auto* at = static_cast<unsigned char*>(out);
    while (size > 0) {
        const ssize_t n = ::getrandom(at, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
}

// xoshiro256** with its whole state drawn from the OS, one per thread: ids need no lock, and
// 256 seed bits keep any two threads (or processes) off a shared sequence.
// References: Blackman & Vigna, "Scrambled linear pseudorandom number generators", ACM TOMS 47 (2021).
class Generator {
public:
    std::uint64_t next() {
        const auto generation = fork_generation.load(std::memory_order_relaxed);
        if (!seeded_ || generation != generation_) {
            fill_from_os(s_.data(), sizeof s_);
            seeded_ = true;
            generation_ = generation;
        }
        const std::uint64_t result = std::rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = std::rotl(s_[3], 45);
        return result;
    }

private:
    std::array<std::uint64_t, 4> s_{};
    std::uint64_t generation_ = 0;
    bool seeded_ = false;
};

}  // namespace

std::string new_v4() {
    thread_local Generator generator;
    std::array<std::uint8_t, 16> raw{};
    for (std::size_t half = 0; half < 2; ++half) {
        const std::uint64_t word = generator.next();
        for (std::size_t i = 0; i < 8; ++i) raw[half * 8 + i] = static_cast<std::uint8_t>(word >> (8 * i));
    }
    raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0f) | 0x40);  // version 4
    raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3f) | 0x80);  // variant 10xx (RFC 9562)
    constexpr char hex[] = "0123456789abcdef";
    std::string text(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;  // skip the hyphen
        text[at++] = hex[raw[i] >> 4];
        text[at++] = hex[raw[i] & 0x0f];
    }
    return text;
}

}  // namespace tarvelo::uuid
