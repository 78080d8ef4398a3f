#pragma once
// The parameter kinds of the four relative-orbit families and their closed-form insertions: NMC
// (drift-free 2x1 ellipse), FMC (constant-range arc flown as a polygon), PERCH (v-bar hold) and
// DRIFT (energy-mismatched pass). Positions in the target's RIC axes [km]; every insertion is
// solved without iteration.
//
// References: Clohessy & Wiltshire (1960); Fehse, Automated Rendezvous and Docking of
// Spacecraft (2003), ch. 3 (NMC, forced-motion arcs, v-bar holds, co-elliptic drifts).
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "propagation/rpo/families/family_insertion.hpp"

namespace tarvelo::propagation {

struct NMCParameters {
    double in_track_semi_major_axis = 0.0;  // a [km], finite and > 0
    double in_plane_phase = 0.0;            // phi [rad], not normalised
    double cross_track_amplitude = 0.0;     // b [km]
    double cross_track_phase = 0.0;         // psi [rad]
    double in_track_center_offset = 0.0;    // y_c [km]
    double revolutions = 1.0;               // relative periods flown, finite and > 0

    // Refuses an a that is not finite and strictly positive, naming it.
    [[nodiscard]] static std::expected<NMCParameters, std::string> create(double in_track_semi_major_axis);
    // A copy with psi = phi + pi/2 and the amplitude b: the safety ellipse.
    [[nodiscard]] NMCParameters with_cross_track_in_quadrature(double amplitude) const;
    // A copy with the count replaced; a value that is not finite and positive is ignored.
    [[nodiscard]] NMCParameters with_revolutions(double revolutions) const;

    [[nodiscard]] double radial_semi_minor_axis() const { return in_track_semi_major_axis * 0.5; }
    // Grazing counts as reaching; NaN reaches.
    [[nodiscard]] bool reaches_the_r_bar() const { return !(std::abs(in_track_center_offset) > in_track_semi_major_axis); }
    // The closest the radial/cross-track trace comes to the v-bar [km]: min(a/2, b) in quadrature.
    [[nodiscard]] double minimum_rc_separation() const;

    [[nodiscard]] TargetingResult<FamilyInsertion> insert(double mean_motion, const time::ModifiedJulianDate& epoch) const;

    friend bool operator==(const NMCParameters&, const NMCParameters&) = default;
};

struct FMCParameters {
    std::optional<time::TimeSpan> duration;  // absent: the natural rate, arc_span / n
    double range = 0.0;                      // R [km], every vertex's distance from the target
    double arc_span = 0.0;                   // [rad]; 2 pi is a full circle
    double plane_angle = 0.0;                // [rad]; 0 the radial/in-track plane
    std::uint64_t leg_count = 1;

    [[nodiscard]] static std::expected<FMCParameters, std::string> create(double range, double arc_span,
                                                                          double plane_angle, std::uint64_t leg_count);
    // A copy with the duration replaced when it is strictly positive; otherwise unchanged.
    [[nodiscard]] FMCParameters with_duration(const time::TimeSpan& duration) const;
    [[nodiscard]] std::uint64_t vertex_count() const { return leg_count + 1; }
    [[nodiscard]] time::TimeSpan get_duration(double mean_motion) const;
    // leg_count + 1 vertices in traversal order, each exactly `range` from the target.
    [[nodiscard]] std::vector<elements::CartesianVector> get_vertices() const;

    // Legs of equal time solved in closed form vertex to vertex (minimum-norm least squares on
    // the position-from-velocity block); a leg whose block cannot reach the next vertex (a whole
    // number of relative periods) is Uncontrollable.
    [[nodiscard]] TargetingResult<FamilyInsertion> insert(double mean_motion, const time::ModifiedJulianDate& epoch) const;

    friend bool operator==(const FMCParameters&, const FMCParameters&) = default;
};

struct DriftParameters {
    double radial_offset = 0.0;          // dr [km], finite and != 0; positive passes above
    double cross_track_amplitude = 0.0;  // B [km], >= 0, zero at closest approach
    double insertion_lead = 0.0;         // L [km], > 0; ahead for dr > 0, behind for dr < 0
    double radial_oscillation = 0.0;     // s [km], >= 0

    [[nodiscard]] static std::expected<DriftParameters, std::string> create(double radial_offset,
                                                                            double cross_track_amplitude,
                                                                            double insertion_lead);
    [[nodiscard]] static std::expected<DriftParameters, std::string> co_elliptic(double radial_offset,
                                                                                 double insertion_lead);
    // A copy with s replaced when it is finite and >= 0; otherwise unchanged.
    [[nodiscard]] DriftParameters with_radial_oscillation(double radial_oscillation) const;

    [[nodiscard]] bool is_above_the_target() const { return radial_offset > 0.0; }
    [[nodiscard]] bool is_co_elliptic() const { return cross_track_amplitude == 0.0; }
    [[nodiscard]] bool crosses_the_v_bar() const { return !(std::abs(radial_offset) > radial_oscillation); }
    // -1.5 n dr [km/s].
    [[nodiscard]] double get_drift_rate(double mean_motion) const { return mean_motion * -1.5 * radial_offset; }
    [[nodiscard]] double get_time_to_closest_approach(double mean_motion) const {
        return insertion_lead / std::abs(get_drift_rate(mean_motion));
    }
    // The closest-approach distance [km]: |dr| - s when the oscillation stays off the v-bar,
    // otherwise the minimum found by a coarse scan and a ternary search in phase.
    [[nodiscard]] double cpa_range() const;

    // A pass symmetric about closest approach, flown for twice the time to it.
    [[nodiscard]] TargetingResult<FamilyInsertion> insert(double mean_motion, const time::ModifiedJulianDate& epoch) const;

    friend bool operator==(const DriftParameters&, const DriftParameters&) = default;
};

struct PerchParameters {
    time::TimeSpan hold_duration;   // > 0
    double in_track_offset = 0.0;   // y0 [km], finite and != 0; positive ahead of the target

    [[nodiscard]] static std::expected<PerchParameters, std::string> create(double in_track_offset,
                                                                            const time::TimeSpan& hold_duration);
    [[nodiscard]] bool is_behind() const { return in_track_offset < 0.0; }

    // At rest in the rotating frame: the static velocity is w x rho = (-n y0, 0, 0).
    [[nodiscard]] TargetingResult<FamilyInsertion> insert(double mean_motion, const time::ModifiedJulianDate& epoch) const;

    friend bool operator==(const PerchParameters&, const PerchParameters&) = default;
};

using FamilyParameters = std::variant<NMCParameters, FMCParameters, PerchParameters, DriftParameters>;

[[nodiscard]] TargetingResult<FamilyInsertion> insert(const FamilyParameters& parameters, double mean_motion,
                                                      const time::ModifiedJulianDate& epoch);

}  // namespace tarvelo::propagation
