#pragma once
// Settles an injected object onto a suspected orbit: a direct-inject trim when the injection
// already lies on the target's energy at the settle point P (the target elements at their own
// mean anomaly), else a staged insertion (phasing coast, transfer burn, transfer arc corrected
// to reach P, velocity match at P). Every burn goes through execute_scenario_burn, and the
// truth satellite carries one continuous arc from injection through a settled tail.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "elements/keplerian_elements.hpp"
#include "events/launch/burn_execution/burn_execution.hpp"

namespace tarvelo::events {

struct InsertionConfig {
    time::TimeSpan ephemeris_step{0, 60'000'000'000};  // sampling step of every cached arc
    time::TimeSpan settled_tail{0, 3'600'000'000'000};  // arc kept after the settle epoch
    double staged_energy_gap_fraction = 0.10;  // semi-major-axis gap above which it stages; < 0 always
    BurnExecutionMode burn_mode = BurnExecutionMode::Finite;
    std::optional<BurnDispersion> dispersion;
};

struct LaunchInsertion {
    bodies::Satellite satellite;  // its cached ephemeris is the continuous truth arc
    time::ModifiedJulianDate injection_epoch;
    std::vector<time::ModifiedJulianDate> transfer_burn_epochs;  // staged: the departure epoch
    time::ModifiedJulianDate settle_epoch;
    bool is_staged = false;
    std::vector<double> burn_durations;  // s, executed burns in order
    double propellant_consumed = 0.0;    // kg
};

struct InsertionError {
    enum class Kind : std::uint8_t {
        IllFormedElements,
        StagedCorrectionDidNotConverge,
        PerigeeBelowSafeMinimum,
        Propagation,
        InvalidConfig,
    };
    Kind kind;
    std::string detail{};
    double perigee = 0.0;  // km
    double minimum = 0.0;  // km

    [[nodiscard]] std::string message() const;
};

// The most states one insertion may cache: the settled tail, one phasing coast and one
// transfer at `ephemeris_step` must fit, so a nanosecond step is refused before any arc.
inline constexpr double max_insertion_arc_states = 1.0e6;

[[nodiscard]] std::expected<LaunchInsertion, InsertionError> insert_onto_orbit(
    const elements::CartesianState& injection, const elements::KeplerianElements& target,
    const InsertionConfig& config);

}  // namespace tarvelo::events
