#pragma once
// The error family of the relative-motion and targeting layer, and the two operations that turn
// a chief-relative state into the inputs of the closed-form layer.
//
// Notes: relative states are chaser minus chief in the chief's RIC axes and carry the static
// velocity convention (inertial relative velocity in RIC axes); the Hill (rotating) convention
// v_rot = v_static - w x rho, w = (0, 0, n), is used only inside the closed-form solves.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "propagation/targeting/relative_event.hpp"
#include "propagation/targeting/target_direction.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

// Kinds 0 to 10 are input and geometry errors, 11 to 14 run-time failures of truth propagation
// and correction; 15 and 16 are input errors of epochs and of caller-sized schedules; 17 and 19
// input errors of the far field, 18 its run-time failure; 20 and 21 input errors of hop tours.
enum class TargetingErrorKind : std::uint8_t {
    InvalidMeanMotion = 0,
    MissingVelocity = 1,
    NotTaggedRic = 2,
    UnknownThruster = 3,
    EmptySchedule = 4,
    ArrivalNotAfterInitial = 5,
    BurnOutsideSpan = 6,
    BurnsOutOfOrder = 7,
    Overdetermined = 8,
    NoNextRelativeEvent = 9,
    Uncontrollable = 10,
    ChiefPropagationFailed = 11,
    TrialPropagationFailed = 12,
    CorrectorStalled = 13,
    IterationLimitReached = 14,
    EpochConversionFailed = 15,
    ScheduleTooLarge = 16,
    NonPositiveArrivalRadius = 17,
    NoFeasibleCandidate = 18,
    SweepTooLarge = 19,
    OrderIndexOutOfRange = 20,
    TooManyWaypoints = 21,
};

// The largest burn count a schedule or a search budget may ask for: every count costs a block
// of the linear system, so a caller-given size is checked before anything is allocated.
inline constexpr std::uint64_t MAXIMUM_SCHEDULE_BURNS = 1000;

// The largest departure x time-of-flight grid a Lambert sweep walks: each pair costs two
// interpolations and a Lambert solve (a few microseconds), so this bounds a sweep to under a minute.
inline constexpr std::uint64_t MAXIMUM_SWEEP_CANDIDATES = 10'000'000;

struct TargetingError {
    TargetingErrorKind kind = TargetingErrorKind::MissingVelocity;
    double value = 0.0;        // mean motion, span, excess, shortfall, current ratio
    double other = 0.0;        // previous ratio
    std::uint64_t limit = 0;   // order length, waypoint limit
    std::uint64_t index = 0;   // burn index, constraint count, iterations, budget, requested size
    std::uint64_t count = 0;   // unknown count, waypoint count
    std::string text;          // frame name, thruster name, propagation text, argument name
    RelativeEvent event = RelativeEvent::TANGENT;
    std::vector<TargetDirection> directions;

    [[nodiscard]] static TargetingError of(TargetingErrorKind kind) {
        TargetingError e;
        e.kind = kind;
        return e;
    }
    [[nodiscard]] static TargetingError invalid_mean_motion(double n);
    [[nodiscard]] static TargetingError not_tagged_ric(frames::ReferenceFrame frame);
    [[nodiscard]] static TargetingError with_text(TargetingErrorKind kind, std::string text);
    [[nodiscard]] static TargetingError span(double seconds);
    [[nodiscard]] static TargetingError burn_outside_span(std::uint64_t index, double excess);
    [[nodiscard]] static TargetingError burns_out_of_order(std::uint64_t index, double shortfall);
    [[nodiscard]] static TargetingError overdetermined(std::uint64_t constraints, std::uint64_t unknowns);
    [[nodiscard]] static TargetingError no_next_event(RelativeEvent event);
    [[nodiscard]] static TargetingError uncontrollable(std::vector<TargetDirection> directions);
    [[nodiscard]] static TargetingError stalled(std::uint64_t iterations, double ratio, double previous);
    [[nodiscard]] static TargetingError iteration_limit(std::uint64_t budget, double ratio);
    [[nodiscard]] static TargetingError schedule_too_large(std::string argument, std::uint64_t requested);
    [[nodiscard]] static TargetingError non_positive_arrival_radius(double radius);
    [[nodiscard]] static TargetingError no_feasible_candidate(double solved_fraction);
    [[nodiscard]] static TargetingError sweep_too_large(std::string step);
    [[nodiscard]] static TargetingError order_index_out_of_range(std::uint64_t index, std::uint64_t order_length,
                                                                 std::uint64_t waypoints);
    [[nodiscard]] static TargetingError too_many_waypoints(std::uint64_t waypoints, std::uint64_t limit);

    // The display text: a full sentence naming the offending value and the remedy.
    [[nodiscard]] std::string message() const;
    // Whether the Python layer raises it as RuntimeError rather than ValueError.
    [[nodiscard]] bool is_runtime_failure() const;

    friend bool operator==(const TargetingError&, const TargetingError&) = default;
};

template <typename T>
using TargetingResult = std::expected<T, TargetingError>;

// Position [km] then rotating-frame velocity [km/s], RIC.
using HillState = std::array<double, 6>;

// later - earlier in seconds (earlier converted into later's time system); a conversion whose
// tables are missing is EpochConversionFailed with the conversion's text, never a wrong span.
[[nodiscard]] TargetingResult<double> span_seconds(const time::ModifiedJulianDate& later,
                                                      const time::ModifiedJulianDate& earlier);
// The epoch `seconds` of elapsed time later (eop::advanced, the counterpart of span_seconds: a
// span across a leap second lands on the instant it names), rounded to the nanosecond (halves
// away from zero), in epoch's time system. The spans added here were measured by span_seconds, so
// the tables place the epoch; where they do not, its fields move.
[[nodiscard]] time::ModifiedJulianDate add_seconds(const time::ModifiedJulianDate& epoch, double seconds);
[[nodiscard]] time::ModifiedJulianDate add_elapsed(const time::ModifiedJulianDate& epoch, const time::TimeSpan& span);

// The static-convention state as a Hill state; RIC tag checked first, then the velocity.
[[nodiscard]] TargetingResult<HillState> hill_state_from_ric(const elements::CartesianState& state,
                                                             double mean_motion);

// The first epoch strictly after `epoch` at which tan(n t) = numerator / denominator; a NaN
// ratio (the condition holds at every epoch) is NoNextRelativeEvent.
[[nodiscard]] TargetingResult<time::ModifiedJulianDate> next_relative_event_epoch(
    const time::ModifiedJulianDate& epoch, RelativeEvent event, double mean_motion, double numerator,
    double denominator);

// The next relative node (cross-track position zero) or tangent (radial rate zero) of a
// chief-relative state.
[[nodiscard]] TargetingResult<time::ModifiedJulianDate> next_relative_node_epoch(
    double mean_motion, const elements::CartesianState& state);
[[nodiscard]] TargetingResult<time::ModifiedJulianDate> next_relative_tangent_epoch(
    double mean_motion, const elements::CartesianState& state);

}  // namespace tarvelo::propagation
