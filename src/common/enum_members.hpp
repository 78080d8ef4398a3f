#pragma once
// The one list of an enumeration's members. Beside each enumeration E a function
// `enum_members(E)` returns its members in code order, each with its text form and, when it
// differs from the text, the name users see (the Python attribute); the text form and the
// binding's member table are both read from that list.
#include <array>
#include <cstddef>
#include <string_view>

namespace tarvelo {

template <typename E>
struct EnumMember {
    E value;
    std::string_view text;
    std::string_view name;

    constexpr EnumMember(E v, std::string_view t) : value(v), text(t), name(t) {}
    constexpr EnumMember(E v, std::string_view t, std::string_view n) : value(v), text(t), name(n) {}
};

// Whether every row i holds code i.
template <typename E, std::size_t N>
[[nodiscard]] constexpr bool in_code_order(const std::array<EnumMember<E>, N>& members) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(members[i].value) != i) return false;
    return true;
}

// The members of E, found beside its declaration; checked to be in code order.
template <typename E>
[[nodiscard]] constexpr auto members_of() {
    constexpr auto members = enum_members(E{});
    static_assert(in_code_order(members), "an enumeration's list holds its members in code order");
    return members;
}

// The text of a value; empty for a code outside the list.
template <typename E>
[[nodiscard]] constexpr std::string_view enum_text(E value) {
    constexpr auto members = members_of<E>();
    const auto code = static_cast<std::size_t>(value);
    return code < members.size() ? members[code].text : std::string_view{};
}

}  // namespace tarvelo
