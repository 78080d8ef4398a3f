/*
 * Turns a fixed ground site into a position-only TEME ephemeris. earth_fixed_observer_ephemeris
 * converts the site to ITRF once and then converts that fixed ITRF position into TEME at each step
 * epoch. earth_fixed_observer_on_grid instead rotates the site with the per-epoch matrices already
 * stored in a SharedAccessContext. Both hand their knots to observer_from_knots, which sets the
 * ids and marks the grid as uniform.
 */
#include "bodies/sensor/observer_ephemeris.hpp"

#include <vector>

#include "bodies/sensor/access_grid.hpp"
#include "bodies/window_end.hpp"

namespace tarvelo::bodies {
namespace {

// The grid starts at the first knot with no step given. finalize_uniform_grid runs only when there
// are states, so an empty knot list yields an ephemeris without a grid.
elements::Ephemeris observer_from_knots(std::vector<elements::CartesianState> knots) {
    elements::Ephemeris ephemeris;
    ephemeris.satellite_id = "earth_fixed_observer";
    ephemeris.norad_id = 99999;
    if (!knots.empty()) ephemeris.uniform_grid = {knots.front().epoch, std::nullopt, true};
    ephemeris.states = std::move(knots);
    if (!ephemeris.states.empty()) ephemeris.finalize_uniform_grid();
    return ephemeris;
}

}  // namespace

std::expected<elements::Ephemeris, std::string> earth_fixed_observer_ephemeris(const elements::CartesianState& site,
                                                                               const time::ModifiedJulianDate& start,
                                                                               const time::ModifiedJulianDate& end_epoch,
                                                                               double step_seconds) {
    // The end returned by window_end is used for the loop comparisons, not the end epoch passed
    // in.
    const auto last = window_end(start, end_epoch);  // the walk below compares fields
    if (!last) return std::unexpected(last.error());
    const auto& end = *last;
    const auto itrf = site.to_reference_frame(frames::ReferenceFrame::ITRF);
    if (!itrf) return std::unexpected(itrf.error().message());
    const auto count = access_sample_count(start, end, step_seconds);
    if (!count) return std::unexpected(count.error());

    std::vector<elements::CartesianState> knots;
    knots.reserve(*count + 1);
    const auto step = time::TimeSpan::from_seconds(step_seconds);
    // The start knot is always emitted, and the last step is clamped to end. For example, a 150 s
    // window with a 60 s step gives knots at 0, 60, 120 and 150 s.
    for (time::ModifiedJulianDate t = start;;) {
        const elements::CartesianState fixed{t, itrf->position, std::nullopt, std::nullopt,
                                             frames::ReferenceFrame::ITRF};
        auto teme = fixed.to_reference_frame(frames::ReferenceFrame::TEME);
        if (!teme) return std::unexpected(teme.error().message());
        // Any velocity or acceleration the conversion supplies is dropped, so every knot carries
        // position only.
        teme->velocity.reset();
        teme->acceleration.reset();
        knots.push_back(*teme);
        if (!(t < end)) break;
        const auto next = t.add_span(step);
        t = end < next ? end : next;
    }
    if (knots.empty()) return std::unexpected("failed to build earth-fixed observer ephemeris");
    return observer_from_knots(std::move(knots));
}

elements::Ephemeris earth_fixed_observer_on_grid(const Eigen::Vector3d& earth_fixed, const SharedAccessContext& context) {
    const auto& epochs = context.grid_epochs;
    std::vector<elements::CartesianState> knots;
    knots.reserve(epochs.size());
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        // Each epoch uses its own matrix, so context.teme_to_itrf must have at least as many
        // entries as grid_epochs.
        const Eigen::Vector3d r = rotate_vectors(std::span(&earth_fixed, 1), context.teme_to_itrf[i]).front();
        knots.push_back({epochs[i], elements::CartesianVector::from_eigen(r), std::nullopt, std::nullopt,
                         frames::ReferenceFrame::TEME});
    }
    return observer_from_knots(std::move(knots));
}

}  // namespace tarvelo::bodies
