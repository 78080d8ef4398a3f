#pragma once
// The space-weather values a density model reads for its inputs.
#include <expected>
#include <optional>

#include "bodies/atmosphere/density_inputs.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::bodies::atmosphere {

// The inputs' prepared values when present; otherwise, when use_space_weather is set and the
// instant is known, the values interpolated from the space-weather table; else nothing.
[[nodiscard]] std::optional<PreparedValues> space_weather_values(const DensityInputs& inputs);

// The JB2008 drivers of the instant: F10.7 and S10.7 of the day before, M10.7 of two days
// before, Y10.7 of five days before (each with its 81-day centred average) and the hourly dTc.
struct Jb2008Indices {
    double f10, f10b, s10, s10b, m10, m10b, y10, y10b, dst_dtc;
};

// The indices of a UTC instant, or the error of the first table (SOLFSMY.TXT, then DTCFILE.TXT)
// that cannot be loaded or does not cover it.
[[nodiscard]] std::expected<Jb2008Indices, eop::EopError> jb2008_indices_at(double utc_mjd);

// Nothing unless use_space_weather is set, the instant is known and both index tables cover it.
[[nodiscard]] std::optional<Jb2008Indices> jb2008_indices(const DensityInputs& inputs);

}  // namespace tarvelo::bodies::atmosphere
