#pragma once
// 64-bit FNV-1a, the hash behind the reproducible seeds and ordering keys: words are fed as
// their eight bytes, least significant first, so results do not depend on the host's byte order.
#include <cstdint>
#include <string_view>

namespace tarvelo::fnv1a {

inline constexpr std::uint64_t PRIME = 0x100000001b3ULL;
inline constexpr std::uint64_t OFFSET_BASIS = 0xcbf29ce484222325ULL;

[[nodiscard]] constexpr std::uint64_t add_byte(std::uint64_t state, unsigned char byte) {
    return (state ^ byte) * PRIME;
}

[[nodiscard]] constexpr std::uint64_t add_word(std::uint64_t state, std::uint64_t word) {
    for (int i = 0; i < 8; ++i) state = add_byte(state, static_cast<unsigned char>(word >> (8 * i)));
    return state;
}

[[nodiscard]] constexpr std::uint64_t add_text(std::uint64_t state, std::string_view text) {
    for (const char ch : text) state = add_byte(state, static_cast<unsigned char>(ch));
    return state;
}

// The hash of `text` from the standard start state.
[[nodiscard]] constexpr std::uint64_t of_text(std::string_view text) { return add_text(OFFSET_BASIS, text); }

}  // namespace tarvelo::fnv1a
