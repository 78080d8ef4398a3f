#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::estimation {

// The estimator that refines each candidate after IOD; BLS is the default.
enum class UCTRefinementMethod : std::uint8_t { BLS = 0, UKF = 1, EKF = 2 };

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(UCTRefinementMethod) {
    using enum UCTRefinementMethod;
    return std::to_array<EnumMember<UCTRefinementMethod>>({{BLS, "BLS"}, {UKF, "UKF"}, {EKF, "EKF"}});
}

[[nodiscard]] constexpr std::string_view to_string(UCTRefinementMethod value) { return enum_text(value); }

}  // namespace tarvelo::estimation
