/*
 * Computes SipHash-1-3 over a byte buffer. Each full 8-byte little-endian word is absorbed with
 * one round, the tail bytes are packed with the low byte of the length in the top byte, and after
 * the v2 ^= 0xff marker three more rounds run before the four lanes are XORed together. State
 * carries the lanes between the absorb() and round() calls.
 */
#include "bindings/time/python_hash.hpp"

#include <cstring>

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull;
    std::uint64_t v2 = 0x6c7967656e657261ull, v3 = 0x7465646279746573ull;  // key (0, 0) folded in

    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

std::uint64_t little_endian(const std::uint8_t* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return value;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

Py_hash_t siphash13_zero_key(const std::uint8_t* data, std::size_t size) {
    using namespace TARVELO_FILE_LOCAL;
    State s;
    std::size_t offset = 0;
    for (; offset + 8 <= size; offset += 8) s.absorb(little_endian(data + offset, 8));
    // For the 16 bytes of an epoch, the loop absorbs two words and the tail is empty, so last is
    // 16 << 56.
    const std::uint64_t last = (static_cast<std::uint64_t>(size & 0xff) << 56) | little_endian(data + offset, size - offset);
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    const auto hash = static_cast<Py_hash_t>(s.v0 ^ s.v1 ^ s.v2 ^ s.v3);
    // -1 is the interpreter's error value for a hash, so it is moved to -2.
    return hash == -1 ? -2 : hash;
}

}  // namespace tarvelo::py
