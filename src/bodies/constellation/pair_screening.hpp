#pragma once
// What every pair screening of a constellation shares: the member lists in ascending key
// order, the radius-shell prefilter, the sorted sweep over minimum radii that lists each
// index's partners, and the knot grids read once per member.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"

namespace tarvelo::bodies {

// The geocentric radius range (km) a member's cached motion can reach, interpolation between
// knots included.
struct MemberRadiusBounds {
    double min_radius = 0.0;
    double max_radius = 0.0;
};
using RadiusBounds = std::optional<MemberRadiusBounds>;

// A member's knots over a window, copied out of its cache in double precision. Knot k lies at
// origin + k step, but the last one may lie closer: a cache whose window is not a whole number
// of steps ends on a short step.
struct KnotGrid {
    std::vector<std::array<double, 3>> positions;   // km
    std::vector<std::array<double, 3>> velocities;  // km/s
    ModifiedJulianDate origin;                      // epoch of the first knot
    double step_seconds = 0.0;
    std::optional<double> last_step_seconds;  // the final interval's length when shorter
    [[nodiscard]] KnotView view(std::string_view id) const { return {positions, velocities, id}; }
    [[nodiscard]] double final_step() const { return last_step_seconds.value_or(step_seconds); }
};

// A member's knots over a window read in place from its cache, every one with a velocity: knot
// k at the first knot's epoch + k step, the last maybe closer.
struct KnotWindow {
    elements::KnotSpan knots;
    double step_seconds = 0.0;
    std::optional<double> last_step_seconds;  // the final interval's length when shorter
};

// Whether knot k of both grids is one epoch throughout (steps within `tolerance` seconds).
[[nodiscard]] bool same_knot_epochs(const KnotGrid& a, const KnotGrid& b, double tolerance);

struct MemberList;

// Whether two members on either side of a screening, or a member and the outside satellite (its
// id as key), are one object that is not screened against itself: they share a key, or are one
// object whatever their ids (same_object: one catalogue number, so a burned satellite and its old
// element set too). A key may name a member by catalogue number while its id is its element set's
// name; two objects that share a name are still screened, their rows kept apart by key.
[[nodiscard]] bool one_object(std::string_view key_a, const Satellite& a, std::string_view key_b, const Satellite& b);
// Whether members i and j of one list are one object.
[[nodiscard]] bool twins_within(const MemberList& list, std::size_t i, std::size_t j);

// Whether two shells (widened by the threshold) can meet; absent bounds and NaN always pass.
[[nodiscard]] bool can_approach(const RadiusBounds& a, const RadiusBounds& b, double threshold);

// Bounds of one cached ephemeris; absent without one or without states.
[[nodiscard]] RadiusBounds ephemeris_radius_bounds(const elements::Ephemeris* ephemeris);
[[nodiscard]] bool ephemeris_pair_can_approach(const elements::Ephemeris* a, const elements::Ephemeris* b,
                                               double threshold);

// The cache's knots over [start, end]; none when it is not a uniform grid (but for a shorter
// last step) spanning the window with velocities at every knot.
[[nodiscard]] std::optional<KnotWindow> ephemeris_knot_window(const elements::Ephemeris& ephemeris,
                                                              const ModifiedJulianDate& start,
                                                              const ModifiedJulianDate& end);
// The same knots copied.
[[nodiscard]] std::optional<KnotGrid> ephemeris_knot_grid(const elements::Ephemeris& ephemeris,
                                                          const ModifiedJulianDate& start,
                                                          const ModifiedJulianDate& end);

// One side of a screening: the members in ascending key order with what the loops read.
struct MemberList {
    std::vector<std::string> keys;
    std::vector<const Satellite*> members;
    std::vector<RadiusBounds> bounds;
    // Sweep inputs, present only when every member has bounds: indices by ascending minimum
    // radius (stable) and those minimum radii.
    std::optional<std::vector<std::uint32_t>> min_radius_order;
    std::vector<double> sorted_min_radii;
    // Whether a member is one object with another member of the list (one_object), which the
    // list's pairs leave out; few members have one, so most pairs need no identity test.
    std::vector<char> twinned;

    // Bounds only from caches that cover [start, end].
    [[nodiscard]] static MemberList of(const Constellation& constellation, const ModifiedJulianDate& start,
                                       const ModifiedJulianDate& end);
    [[nodiscard]] std::size_t size() const { return members.size(); }
};

// Both sides of a pair screening; no right side when a constellation screens itself.
struct ScreeningSides {
    MemberList left;
    std::optional<MemberList> right_list;
    [[nodiscard]] const MemberList* right() const { return right_list ? &*right_list : nullptr; }
    // The list a left member's partner indices point into.
    [[nodiscard]] const MemberList& partners() const { return right_list ? *right_list : left; }
};

// A screen's arguments: a window that ends before it starts, or a threshold that is NaN,
// infinite or negative, would screen nothing and look like a clean result, so it is refused
// with a message naming the argument and its value.
[[nodiscard]] std::expected<void, PropagationError> validate_screen(const ModifiedJulianDate& start,
                                                                   const ModifiedJulianDate& end,
                                                                   double distance_threshold);

// Makes the caches of both sides (`other` may be null) serve TEME screening of the window,
// then lists their members.
[[nodiscard]] std::expected<ScreeningSides, PropagationError> screening_sides(Constellation& self,
                                                                              Constellation* other,
                                                                              const ModifiedJulianDate& start,
                                                                              const ModifiedJulianDate& end,
                                                                              DevicePreference device);

// Knot window of every member over the window, on the pool, in member order.
[[nodiscard]] std::vector<std::optional<KnotWindow>> member_knot_windows(std::span<const Satellite* const> members,
                                                                         const ModifiedJulianDate& start,
                                                                         const ModifiedJulianDate& end);
// Knot grid over the window of every member that `wanted` marks (none for the others), on the
// pool, in member order.
[[nodiscard]] std::vector<std::optional<KnotGrid>> member_knot_grids(std::span<const Satellite* const> members,
                                                                     const ModifiedJulianDate& start,
                                                                     const ModifiedJulianDate& end,
                                                                     std::span<const char> wanted);

// The partners j of left index i that pass the prefilter and are not the same object (one_object),
// ascending: j > i inside one list (`right` null), every right member otherwise. The sweep visits only partners
// whose minimum radius is within reach and returns exactly the plain scan's list.
[[nodiscard]] std::vector<std::uint32_t> plain_partners_for_index(const MemberList& left, const MemberList* right,
                                                                  double threshold, std::size_t i);
[[nodiscard]] std::vector<std::uint32_t> sweep_partners_for_index(const MemberList& left, const MemberList* right,
                                                                  double threshold, std::size_t i);
// How many partners partners_for_index lists, without listing them.
[[nodiscard]] std::size_t partner_count_for_index(const MemberList& left, const MemberList* right, double threshold,
                                                  std::size_t i);
// The sweep when both lists carry sweep inputs, else the plain scan.
[[nodiscard]] std::vector<std::uint32_t> partners_for_index(const MemberList& left, const MemberList* right,
                                                            double threshold, std::size_t i);

}  // namespace tarvelo::bodies
