#include "bodies/atmosphere/space_weather_inputs.hpp"

namespace tarvelo::bodies::atmosphere {

std::optional<PreparedValues> space_weather_values(const DensityInputs& inputs) {
    if (inputs.prepared) return inputs.prepared;
    return std::nullopt;
}

}  // namespace tarvelo::bodies::atmosphere
