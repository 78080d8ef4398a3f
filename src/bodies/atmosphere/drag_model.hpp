#pragma once
#include <cstdint>
#include <string_view>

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

[[nodiscard]] constexpr std::string_view to_string(DragModel model) {
    constexpr std::string_view names[] = {"Ballistic",  "Exponential",      "HarrisPriester",
                                          "NRLMSISE00", "JacchiaRoberts71", "JacchiaBowman2008"};
    return names[static_cast<int>(model)];
}

}  // namespace tarvelo::bodies
