#pragma once
// Observed-minus-expected residuals of one satellite against a list of observations: the state
// at each observation epoch in TEME against the observation in TEME.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_residual.hpp"

namespace tarvelo::bodies {

// A prepared observation set, read-only after preparation, that several satellites may be
// evaluated against. Epoch order compares days, nanoseconds, then the time-system code, with
// no conversion; equal epochs keep the caller's order.
struct ResidualInputs {
    std::vector<Observation> observations;  // TEME copies, in epoch order
    std::vector<std::uint64_t> order;       // order[k]: the caller's index of the k-th observation
    std::optional<ModifiedJulianDate> first_epoch;
    std::optional<ModifiedJulianDate> last_epoch;
    std::uint64_t count = 0;
    bool in_order = true;
};

// Fails with the text of a failed TEME conversion.
[[nodiscard]] std::expected<ResidualInputs, std::string> prepare_residual_inputs(
    const std::vector<Observation>& observations);

// One residual per observation in the caller's order, or the first failure: a propagation
// failure anywhere is reported before a residual failure; within a kind the earliest in epoch
// order. The satellite is never changed; propagation that updates caches runs on a copy.
[[nodiscard]] std::expected<std::vector<ObservationResidual>, std::string> evaluate_residuals(
    const Satellite& satellite, const ResidualInputs& inputs);

[[nodiscard]] std::expected<std::vector<ObservationResidual>, std::string> get_residuals(
    const Satellite& satellite, const std::vector<Observation>& observations);

// Each observation by itself, in the caller's order, on one copy of the satellite: a residual
// or that observation's failure text.
[[nodiscard]] std::vector<std::variant<ObservationResidual, std::string>> get_residuals_per_observation(
    const Satellite& satellite, const std::vector<Observation>& observations);

// One observation: to TEME, a copy's state at the epoch, the residual; the first failing step's text.
[[nodiscard]] std::expected<ObservationResidual, std::string> get_residual(const Satellite& satellite,
                                                                           const Observation& observation);

}  // namespace tarvelo::bodies
