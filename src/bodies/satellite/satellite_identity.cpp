/*
 * Decides whether two satellites are one object and checks a list of satellite identities for ids
 * that different objects share. A usable catalogue number on both sides settles the question.
 * Without one, identities are compared by element-set content and initial Cartesian state, and
 * parse ids are ignored. check_distinct_identities sorts indexes by id to find runs of the same id
 * and reports the first mismatched pair, with a readable description of each.
 */
#include "bodies/satellite/satellite_identity.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tarvelo::bodies {
namespace {

// The element set's content; its parse id is drawn anew at every parse and says nothing.
auto content(const elements::TLE& t) {
    return std::tie(t.satellite_number, t.international_designator, t.epoch, t.element_set_number, t.inclination,
                    t.raan, t.eccentricity, t.argument_of_perigee, t.mean_anomaly, t.semi_major_axis,
                    t.force_terms.b_term, t.keplerian_type);
}

template <typename T>
bool same_pointee(const T* a, const T* b, auto&& equal) {
    // Two null pointers match and one null pointer does not, so two identities that both lack an
    // element set compare equal on that part.
    return a && b ? equal(*a, *b) : a == b;
}

bool same(const SatelliteIdentity& a, const SatelliteIdentity& b) {
    return a.catalogue_number == b.catalogue_number &&
           same_pointee(a.tle, b.tle, [](const auto& x, const auto& y) { return content(x) == content(y); }) &&
           same_pointee(a.state, b.state, [](const CartesianState& x, const CartesianState& y) {
               return x.epoch == y.epoch && x.position == y.position && x.velocity == y.velocity &&
                      x.reference_frame == y.reference_frame;
           });
}

std::string describe(const SatelliteIdentity& s) {
    std::vector<std::string> parts;
    if (s.catalogue_number) parts.push_back(fmt::format("catalogue number {}", *s.catalogue_number));
    if (s.tle && !s.tle->international_designator.empty())
        parts.push_back(fmt::format("designator '{}'", s.tle->international_designator));
    if (s.tle) parts.push_back(fmt::format("element set epoch {}", s.tle->epoch.to_iso()));
    if (s.state) parts.push_back(fmt::format("state epoch {}", s.state->epoch.to_iso()));
    // An identity with nothing known is described as "no state".
    return parts.empty() ? "no state" : fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

std::optional<std::uint32_t> identifying_catalogue_number(const Satellite& satellite) {
    constexpr std::uint32_t NO_NUMBER = 99999;
    const auto number = satellite.catalogue_number();
    // Zero and NO_NUMBER are treated as absent, so satellites carrying them fall back to
    // comparison by content.
    if (!number || *number == 0 || *number == NO_NUMBER) return std::nullopt;
    return number;
}

SharedIdStanding shared_id_standing(const Satellite& a, const Satellite& b) {
    const auto ca = identifying_catalogue_number(a);
    const auto cb = identifying_catalogue_number(b);
    // Two usable numbers decide outright. Otherwise equal content gives OneObject, while different
    // content stays Undecided and never TwoObjects.
    if (ca && cb) return *ca == *cb ? SharedIdStanding::OneObject : SharedIdStanding::TwoObjects;
    return same(SatelliteIdentity::of(a), SatelliteIdentity::of(b)) ? SharedIdStanding::OneObject
                                                                     : SharedIdStanding::Undecided;
}

bool same_object(const Satellite& a, const Satellite& b) {
    const auto ca = identifying_catalogue_number(a);
    // ca must be present, because two absent numbers compare equal but prove nothing.
    if (ca && ca == identifying_catalogue_number(b)) return true;
    return a.id == b.id && same(SatelliteIdentity::of(a), SatelliteIdentity::of(b));
}

std::expected<void, std::string> check_distinct_identities(std::span<const SatelliteIdentity> entries) {
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps each id's entries in input order: ids b, a, b give the order 1, 0, 2,
    // and then entry 0 is compared with entry 2.
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return entries[i].id; });
    std::size_t first = 0;  // the start of the current run of one id
    for (std::size_t k = 1; k < order.size(); ++k) {
        const SatelliteIdentity& a = entries[order[first]];
        const SatelliteIdentity& b = entries[order[k]];
        if (a.id != b.id) {
            // Every later entry of a run is compared with the run's first entry, not with its
            // neighbour.
            first = k;
        } else if (!same(a, b)) {
            return std::unexpected(fmt::format(
                "two different satellites share the id '{}' ({}; {}): give each its own id (Satellite.id), since "
                "results are kept by id",
                b.id, describe(a), describe(b)));
        }
    }
    return {};
}

}  // namespace tarvelo::bodies
