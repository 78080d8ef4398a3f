/*
 * Gathers the space-weather drivers the density models read, either from the inputs or from the
 * tables. space_weather_values prefers values the caller prepared and otherwise interpolates the
 * drag table at the instant. jb2008_indices_at reads the solar-flux table at lags of one, two and
 * five days and the dTc table at the instant itself. It stops at the first table that fails and
 * passes that error on.
 */
#include "bodies/atmosphere/space_weather_inputs.hpp"

#include "bodies/atmosphere/drag_inputs.hpp"
#include "eop/solar_indices.hpp"

namespace tarvelo::bodies::atmosphere {

std::optional<PreparedValues> space_weather_values(const DensityInputs& inputs) {
    // Prepared values are returned even when use_space_weather is off.
    if (inputs.prepared) return inputs.prepared;
    if (!inputs.use_space_weather) return std::nullopt;
    const auto mjd = inputs.instant_utc_mjd();
    if (!mjd) return std::nullopt;
    // A failed preparation yields nothing rather than an error.
    const auto prepared = DragInputs::prepare(*mjd);
    if (!prepared) return std::nullopt;
    return DragInputs::interpolate(*prepared, *mjd);
}

std::expected<Jb2008Indices, eop::EopError> jb2008_indices_at(double utc_mjd) {
    // Each index is taken at its own lag before the instant, so the table must cover up to five
    // days earlier.
    const auto day1 = eop::SolarFlux::at_mjd(utc_mjd - 1.0);
    if (!day1) return std::unexpected(day1.error());
    const auto day2 = eop::SolarFlux::at_mjd(utc_mjd - 2.0);
    if (!day2) return std::unexpected(day2.error());
    const auto day5 = eop::SolarFlux::at_mjd(utc_mjd - 5.0);
    if (!day5) return std::unexpected(day5.error());
    const auto dtc = eop::Dtc::at_mjd(utc_mjd);
    if (!dtc) return std::unexpected(dtc.error());
    return Jb2008Indices{day1->f10, day1->f10_centred81, day1->s10, day1->s10_centred81,
                         day2->m10, day2->m10_centred81, day5->y10, day5->y10_centred81, *dtc};
}

std::optional<Jb2008Indices> jb2008_indices(const DensityInputs& inputs) {
    if (!inputs.use_space_weather) return std::nullopt;
    const auto mjd = inputs.instant_utc_mjd();
    if (!mjd) return std::nullopt;
    const auto indices = jb2008_indices_at(*mjd);
    // The table error is dropped here; callers that need the reason call jb2008_indices_at.
    if (!indices) return std::nullopt;
    return *indices;
}

}  // namespace tarvelo::bodies::atmosphere
