/*
 * Builds the grid table that a batch's integrators share. The entry count comes from
 * grid_epoch_count, the origin is the start read as integration_epoch, and the step is held as
 * whole nanoseconds. The Sun and Moon ephemerides are loaded once, and a load failure is kept as a
 * message. Each entry then gets the TEME -> ITRF rotation and the Sun and Moon positions at that
 * epoch's UTC. An entry that cannot be computed stays empty instead of failing the build. Grids of
 * 512 epochs or more are split into contiguous chunks that are filled in parallel, each writing
 * only its own index range.
 */
#include "propagation/integrator/force_table.hpp"

#include <cmath>
#include <limits>

#include "bodies/celestial_body_ephemeris.hpp"
#include "parallel/pool.hpp"
#include "propagation/integrator/force_model.hpp"
#include "propagation/integrator/integration_state.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {

namespace {

constexpr std::uint64_t PARALLEL_THRESHOLD = 512;  // epochs; fewer run on the calling thread

// Saturates at the int64 range (±2^63 ns) and maps NaN to 0, so llround never gets a value it
// cannot represent. For example, 2.5e-9 s is 2.5 ns, which rounds to 3.
std::int64_t round_nanoseconds(double seconds) {
    const double ns = seconds * 1e9;
    if (std::isnan(ns)) return 0;
    if (ns >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ns <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(ns);  // halves away from zero
}

std::optional<Eigen::Vector3d> asset_position(const bodies::EphemerisResult& asset,
                                              const std::optional<time::ModifiedJulianDate>& utc) {
    // Empty when the ephemeris failed to load or when the epoch had no UTC form.
    if (!asset || !utc) return std::nullopt;
    return (*asset)->position_at_utc(*utc);
}

// Fills entries [first, first + count) from `epoch` on, one step apart, with its own context.
void fill(ForceTable& table, std::size_t first, std::size_t count, time::ModifiedJulianDate epoch,
          const bodies::EphemerisResult& sun, const bodies::EphemerisResult& moon) {
    // Each call gets its own context, so parallel chunks share no cache.
    RunContext context;
    for (std::size_t k = first; k < first + count; ++k) {
        // A rotation that cannot be computed leaves this entry empty.
        if (const auto rotation = body_fixed_rotation(epoch, context)) table.rotations[k] = rotation->m;
        std::optional<time::ModifiedJulianDate> utc;
        if (auto converted = epoch.to_system(time::TimeSystem::UTC)) utc = *converted;
        table.sun[k] = asset_position(sun, utc);
        table.moon[k] = asset_position(moon, utc);
        // Steps are whole nanoseconds, so successive epochs gather no floating-point drift.
        epoch = epoch.add_nanoseconds(table.step_nanoseconds);
    }
}

}  // namespace

std::expected<std::shared_ptr<const ForceTable>, PropagationError> precompute_force_tables(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double step_seconds) {
    const auto span = eop::elapsed_seconds(end, start);
    if (!span) return std::unexpected(epoch_difference_error(span.error()));
    // The grid is laid out in the integrations' time system, not in the caller's.
    const time::ModifiedJulianDate origin = integration_epoch(start);
    const auto counted = grid_epoch_count(*span, step_seconds);
    if (!counted) return std::unexpected(counted.error());
    const std::uint64_t count = *counted;

    auto table = std::make_shared<ForceTable>();
    // Every vector is sized up front, so parallel chunks write disjoint slots and never
    // reallocate.
    table->rotations.resize(count);
    table->sun.resize(count);
    table->moon.resize(count);
    table->start_day = origin.days;
    table->start_nanoseconds = origin.nanoseconds;
    table->time_system = origin.time_system;
    table->step_nanoseconds = round_nanoseconds(step_seconds);

    const auto sun = bodies::CelestialBodyEphemeris::get_or_load(bodies::CelestialBody::Sun);
    const auto moon = bodies::CelestialBodyEphemeris::get_or_load(bodies::CelestialBody::Moon);
    // The message is kept so that integrators reading the table can fail with it.
    if (!sun) table->sun_unavailable = sun.error().message();
    if (!moon) table->moon_unavailable = moon.error().message();
    if (count < PARALLEL_THRESHOLD) {
        fill(*table, 0, count, origin, sun, moon);
    } else {
        const std::size_t threads = parallel::get_thread_count();
        // Each chunk holds ceil(count / threads) entries, then there are as many chunks as that
        // needs. For example, 1000 epochs on 3 threads give chunks of 334, 334 and 332.
        const std::size_t chunk = (count + threads - 1) / threads;
        const std::size_t chunks = (count + chunk - 1) / chunk;
        parallel::parallel_for(chunks, [&](std::size_t c) {
            const std::size_t first = c * chunk;
            // Each chunk's first epoch is computed from the origin, so no chunk depends on another
            // chunk's last epoch.
            const auto epoch =
                origin.add_nanoseconds(round_nanoseconds(step_seconds * static_cast<double>(first)));
            fill(*table, first, std::min(chunk, count - first), epoch, sun, moon);
        });
    }
    return table;
}

}  // namespace tarvelo::propagation
