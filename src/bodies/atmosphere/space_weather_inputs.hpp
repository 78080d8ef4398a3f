#pragma once
// The space-weather values a density model reads for its inputs.
#include <optional>

#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies::atmosphere {

// The inputs' prepared values when present; otherwise, when use_space_weather is set and the
// instant is known, the values interpolated from the space-weather table; else nothing.
[[nodiscard]] std::optional<PreparedValues> space_weather_values(const DensityInputs& inputs);

}  // namespace tarvelo::bodies::atmosphere
