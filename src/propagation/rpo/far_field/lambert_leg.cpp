/*
 * Derives a leg's flight time, price and burn list from its stored impulses and epochs.
 */
#include "propagation/rpo/far_field/lambert_leg.hpp"

#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {

TargetingResult<time::TimeSpan> LambertLeg::time_of_flight() const {
    // Arrival comes first, then departure; a conversion failure keeps the converter's message.
    auto span = eop::elapsed(arrival_epoch, departure_epoch);  // leap seconds counted
    if (!span)
        return std::unexpected(TargetingError::with_text(TargetingErrorKind::EpochConversionFailed, span.error().message()));
    return *span;
}

// The sum of the two magnitudes, not the magnitude of their sum.
double LambertLeg::total_delta_v() const { return departure_delta_v.magnitude() + arrival_delta_v.magnitude(); }

std::vector<bodies::TrialBurn> LambertLeg::get_trial_burns() const {
    // Departure burn first, then arrival, with each impulse copied component by component.
    return {{std::nullopt, departure_epoch, {departure_delta_v.x, departure_delta_v.y, departure_delta_v.z}},
            {std::nullopt, arrival_epoch, {arrival_delta_v.x, arrival_delta_v.y, arrival_delta_v.z}}};
}

}  // namespace tarvelo::propagation
