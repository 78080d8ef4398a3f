#pragma once
// The security classification of an element set or observation product.
#include <cstdint>
#include <expected>
#include <string_view>

#include "common/enum_members.hpp"
#include "elements/error.hpp"

namespace tarvelo::elements {

enum class Classification : std::uint8_t { Unclassified = 0, Confidential = 1, Secret = 2 };

// 'U', 'C' or 'S'.
[[nodiscard]] constexpr char classification_code(Classification c) {
    constexpr char codes[] = {'U', 'C', 'S'};
    return codes[static_cast<int>(c)];
}

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(Classification) {
    using enum Classification;
    return std::to_array<EnumMember<Classification>>(
        {{Unclassified, "Unclassified"}, {Confidential, "Confidential"}, {Secret, "Secret"}});
}

[[nodiscard]] constexpr std::string_view to_string(Classification value) { return enum_text(value); }

// The classification of a code text: trimmed, only the first character counts, either case.
[[nodiscard]] std::expected<Classification, ElementsError> classification_from_code(std::string_view text);

}  // namespace tarvelo::elements
