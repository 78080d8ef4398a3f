#pragma once
#include <cstdint>
#include <string_view>

#include "common/enum_members.hpp"

namespace tarvelo::bodies {

// The atmosphere a drag force model uses; Ballistic is the force model's own fixed profile.
enum class DragModel : std::uint8_t {
    Ballistic = 0,
    Exponential = 1,
    HarrisPriester = 2,
    NRLMSISE00 = 3,
    JacchiaRoberts71 = 4,
    JacchiaBowman2008 = 5,
};

// The members in code order with their texts.
[[nodiscard]] constexpr auto enum_members(DragModel) {
    using enum DragModel;
    return std::to_array<EnumMember<DragModel>>({{Ballistic, "Ballistic"},
                                                 {Exponential, "Exponential"},
                                                 {HarrisPriester, "HarrisPriester"},
                                                 {NRLMSISE00, "NRLMSISE00"},
                                                 {JacchiaRoberts71, "JacchiaRoberts71"},
                                                 {JacchiaBowman2008, "JacchiaBowman2008"}});
}

[[nodiscard]] constexpr std::string_view to_string(DragModel value) { return enum_text(value); }

}  // namespace tarvelo::bodies
