#include "bodies/atmosphere/space_weather_inputs.hpp"

#include "bodies/atmosphere/drag_inputs.hpp"
#include "eop/solar_indices.hpp"

namespace tarvelo::bodies::atmosphere {

std::optional<PreparedValues> space_weather_values(const DensityInputs& inputs) {
    if (inputs.prepared) return inputs.prepared;
    if (!inputs.use_space_weather) return std::nullopt;
    const auto mjd = inputs.instant_utc_mjd();
    if (!mjd) return std::nullopt;
    const auto prepared = DragInputs::prepare(*mjd);
    if (!prepared) return std::nullopt;
    return DragInputs::interpolate(*prepared, *mjd);
}

std::optional<Jb2008Indices> jb2008_indices(const DensityInputs& inputs) {
    if (!inputs.use_space_weather) return std::nullopt;
    const auto mjd = inputs.instant_utc_mjd();
    if (!mjd) return std::nullopt;
    const auto day1 = eop::SolarFlux::at_mjd(*mjd - 1.0);
    const auto day2 = eop::SolarFlux::at_mjd(*mjd - 2.0);
    const auto day5 = eop::SolarFlux::at_mjd(*mjd - 5.0);
    const auto dtc = eop::Dtc::at_mjd(*mjd);
    if (!day1 || !day2 || !day5 || !dtc) return std::nullopt;
    return Jb2008Indices{day1->f10, day1->f10_centred81, day1->s10, day1->s10_centred81,
                         day2->m10, day2->m10_centred81, day5->y10, day5->y10_centred81, *dtc};
}

}  // namespace tarvelo::bodies::atmosphere
