/*
 * Builds a SharedAccessContext in one pass. It first normalises the window end, counts samples and
 * checks the total position count against its bound. It then walks the grid serially, recording
 * each epoch's UTC-based Earth rotation and the Sun and Moon positions. Target positions are
 * interpolated afterwards on the pool, one task per target, over those same epochs. Finally each
 * transmitter's Earth-fixed site is rotated by every epoch's rotation pair. Any UTC or
 * Earth-orientation failure aborts the whole build.
 */
#include "bodies/sensor/shared_access_context.hpp"

#include <limits>

#include <fmt/format.h>

#include "bodies/body_position.hpp"
#include "bodies/sensor/access_grid.hpp"
#include "bodies/window_end.hpp"
#include "frames/teme.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {

std::expected<SharedAccessContext, std::string> SharedAccessContext::build(
    std::span<const elements::Ephemeris* const> targets, std::span<const Transmitter> transmitters,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end_epoch, double step_seconds) {
    // Later comparisons of t against end need end expressed consistently with start. Errors from
    // window_end propagate unchanged.
    const auto last = window_end(start, end_epoch);  // the walk below compares fields
    if (!last) return std::unexpected(last.error());
    const auto& end = *last;
    const auto count = access_sample_count(start, end, step_seconds);
    if (!count) return std::unexpected(count.error());
    // One more than the counted samples, so the closing epoch at end has room.
    const std::size_t n = *count + 1;
    // Dividing instead of multiplying n by the target count avoids overflow. With no targets the
    // bound does not apply.
    if (!targets.empty() && n > MAX_CONTEXT_TARGET_SAMPLES / targets.size())
        return std::unexpected(fmt::format("targets: {} targets over {} samples exceed the limit of {} positions",
                                           targets.size(), *count, MAX_CONTEXT_TARGET_SAMPLES));
    SharedAccessContext context;
    context.grid_epochs.reserve(n);
    context.teme_to_itrf.reserve(n);
    context.sun_positions.reserve(n);
    context.moon_positions.reserve(n);
    context.transmitter_positions.reserve(n);

    const auto step = time::TimeSpan::from_seconds(step_seconds);
    // The final step is clipped to end, so end is always the last epoch. Example: a 150 s window
    // at 60 s steps gives 0, 60, 120 and 150 s.
    for (time::ModifiedJulianDate t = start;;) {
        const auto utc = t.to_system(time::TimeSystem::UTC);
        if (!utc) return std::unexpected("UTC conversion failed: " + utc.error().message());
        const auto rotation = frames::teme::teme_to_itrf_rotation(utc->as_float());
        if (!rotation)
            return std::unexpected("Earth orientation unavailable at " + utc->to_iso() + ": " +
                                   rotation.error().message());
        context.grid_epochs.push_back(t);
        context.teme_to_itrf.push_back(*rotation);
        context.sun_positions.push_back(sun_position_at_epoch(t, PerformancePriority::Speed));
        context.moon_positions.push_back(moon_position_at_epoch(t, PerformancePriority::Speed));
        // The break comes after the push, so the end epoch is recorded and the grid always holds
        // at least the start.
        if (!(t < end)) break;
        const auto next = t.add_span(step);
        t = end < next ? end : next;
    }

    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    const auto& epochs = context.grid_epochs;
    // Each task reads only the already complete epoch list and writes its own vector. A missing
    // position becomes an all-NaN vector, keeping indices aligned with the epochs.
    context.target_positions = parallel::parallel_map<std::vector<Eigen::Vector3d>>(targets.size(), [&](std::size_t i) {
        std::vector<Eigen::Vector3d> track;
        track.reserve(epochs.size());
        for (const auto& t : epochs) {
            const auto p = targets[i]->get_position_at_epoch(t);
            track.push_back(p ? p->to_eigen() : Eigen::Vector3d(NaN, NaN, NaN));
        }
        return track;
    });

    std::vector<Eigen::Vector3d> sites;
    sites.reserve(transmitters.size());
    for (const auto& transmitter : transmitters) {
        // Sites are fixed on the Earth, so they are converted once and then rotated separately for
        // each epoch.
        const auto x = transmitter.position.to_earth_fixed();
        sites.emplace_back(x[0], x[1], x[2]);
    }
    for (const auto& rotation : context.teme_to_itrf) context.transmitter_positions.push_back(rotate_vectors(sites, rotation));
    // start is stored as given, and end is the normalised value from window_end.
    context.start = start;
    context.end = end;
    return context;
}

}  // namespace tarvelo::bodies
