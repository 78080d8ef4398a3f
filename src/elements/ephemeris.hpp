#pragma once
// The time-ordered state knots of one object, with the cached metadata that
// makes lookups cheap. Lookups never fail: an empty table answers nothing and an
// epoch outside the knots answers the nearest end knot unchanged.
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/continuous_timeline.hpp"
#include "elements/ephemeris_states.hpp"

namespace tarvelo::elements {

// Steps of a uniform grid agree within this many seconds.
inline constexpr double UNIFORM_STEP_TOLERANCE_SECONDS = 1e-5;

struct UniformGrid {
    time::ModifiedJulianDate start_epoch;
    std::optional<double> step_seconds;
    bool is_uniform = true;
};

struct PackedHermiteKnots {
    std::vector<float> samples;  // x, y, z, vx, vy, vz per knot
    double step_seconds = 0.0;
    std::uint32_t knot_count = 0;
    time::ModifiedJulianDate start_epoch;
};

struct EphemerisError {
    enum class Kind { Io, Time, MissingSection, InvalidRecord, EpochOutOfRange, FrameTransform, StitchNoOverlap };
    Kind kind;
    std::string text;  // full display text
    [[nodiscard]] const std::string& message() const noexcept { return text; }
    [[nodiscard]] static EphemerisError missing_section() {
        return {Kind::MissingSection, "Ephemeris file missing $$SOE/$$EOE section"};
    }
    [[nodiscard]] static EphemerisError stitch_no_overlap() {
        return {Kind::StitchNoOverlap, "Cannot stitch ephemerides: arcs are empty or do not overlap in time"};
    }
};

struct Ephemeris {
    std::string satellite_id;
    std::int32_t norad_id = 99999;
    EphemerisStates states;
    UniformGrid uniform_grid;
    std::optional<std::pair<double, double>> cached_radius_bounds;
    std::optional<ContinuousTimeline> continuous_timeline;
    // The object decayed after the last state (its propagation failed there, below the Earth's
    // radius or out of its theory's domain): the arc ends there, short of the window it was
    // built for, and nothing exists to serve beyond it.
    bool ends_at_decay = false;

    // Building.
    [[nodiscard]] static Ephemeris with_first_state(std::string satellite_id, std::optional<std::int32_t> norad_id,
                                                    CartesianState first, std::size_t reserve);
    // Appends without any check; the grid metadata is stale until finalize_uniform_grid.
    void push_teme_state(CartesianState state);
    // Inserts in epoch order (days, nanoseconds, time-system code; no conversion), replacing a
    // knot of the very same epoch. A uniform grid is kept while the neighbouring steps match
    // it within 1e-5 s; the radius bounds widen to the new knot; the continuous time line goes.
    void add_state(CartesianState state);
    // A finished table: its epochs must increase strictly (days, nanoseconds, time-system
    // code), else InvalidRecord naming the first knot that does not; an empty table is
    // InvalidRecord too.
    [[nodiscard]] static std::expected<Ephemeris, EphemerisError> from_states(std::string satellite_id,
                                                                            std::vector<CartesianState> states);
    // Reads a geocentric Horizons-format state-vector file (J2000 axes, TDB Julian Dates,
    // km and km/day) into TEME knots at UTC epochs. The table ends silently before the first
    // record the finals 1980 table does not cover; the grid step is that of the first two
    // records. See horizons_table.hpp for the layout.
    [[nodiscard]] static std::expected<Ephemeris, EphemerisError> from_horizons_file(
        std::string satellite_id, const std::filesystem::path& path);
    // Recomputes the radius bounds and the uniform-grid test (steps within 1e-5 s of the first).
    void finalize_uniform_grid();
    // The uniform-grid test of states on `epochs`, for arcs that share them.
    [[nodiscard]] static UniformGrid uniform_grid_of(std::span<const time::ModifiedJulianDate> epochs);
    // The same test on the epochs of `knots`.
    [[nodiscard]] static UniformGrid uniform_grid_of(KnotSpan knots);
    // An arc whose states (records or samples) lie, in order, on epochs whose test is `grid`
    // (from uniform_grid_of), with `bounds` the radius bounds of those states (gathered by the
    // caller as it wrote them): nothing is computed again.
    [[nodiscard]] static Ephemeris on_grid(std::string satellite_id, EphemerisStates states,
                                           const UniformGrid& grid, std::pair<double, double> bounds);
    // Joins two arcs overlapping in time at the candidate epoch of closest approach, in this arc's time system.
    [[nodiscard]] std::expected<Ephemeris, EphemerisError> stitch_states(const Ephemeris& other) const;

    // Lookups.
    [[nodiscard]] std::optional<CartesianState> get_state_at_epoch(const time::ModifiedJulianDate& epoch) const;
    [[nodiscard]] std::optional<CartesianVector> get_position_at_epoch(const time::ModifiedJulianDate& epoch) const;
    [[nodiscard]] std::optional<std::pair<KnotSpan, double>> uniform_grid_window(
        const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end) const;
    [[nodiscard]] std::optional<PackedHermiteKnots> pack_hermite_knots(const time::ModifiedJulianDate& start,
                                                                       const time::ModifiedJulianDate& end) const;

    // Interpolation between two knots at fraction u of an interval of h seconds: quintic
    // Hermite with velocity and acceleration at both ends, cubic with velocity only, else
    // linear without velocity. The result has the requested epoch, A's frame, no acceleration.
    [[nodiscard]] static CartesianState interpolate_between(const CartesianState& a, const CartesianState& b,
                                                            const time::ModifiedJulianDate& epoch, double h, double u);
    [[nodiscard]] static CartesianVector interpolate_position_between(const CartesianState& a,
                                                                      const CartesianState& b, double h, double u);
};

// The smallest and largest squared |position| of the knots added so far (NaN positions are
// passed over); bounds() gives their square roots.
struct RadiusRange {
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;

    void add(const CartesianVector& position) {
        const double r2 = position.to_eigen().squaredNorm();
        if (r2 < lowest) lowest = r2;
        if (r2 > highest) highest = r2;
    }
    [[nodiscard]] std::pair<double, double> bounds() const { return {std::sqrt(lowest), std::sqrt(highest)}; }
};

// (smallest, largest) |position| over `states`, at least one.
[[nodiscard]] std::pair<double, double> radius_bounds(const std::vector<CartesianState>& states);
[[nodiscard]] std::pair<double, double> radius_bounds(const EphemerisStates& states);

// Seconds from a to b (b - a, a converted into b's time system); nothing when the conversion fails.
[[nodiscard]] std::optional<double> seconds_between(const time::ModifiedJulianDate& a,
                                                    const time::ModifiedJulianDate& b);

}  // namespace tarvelo::elements
