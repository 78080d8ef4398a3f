/*
 * Finds the intervals a satellite spends at or above an elevation mask over ground sites. Each
 * observer's TEME samples are walked in order; whenever the above/below state flips between two
 * samples, Scan bisects for the crossing and snapshots the horizon state there, and close() pairs
 * each ingress with its egress and applies the duration gate. Target states come through
 * TargetSource: first from an optional precomputed table keyed by horizon_state_key, else by
 * propagation. The many-site entry point builds one shared grid and, when propagation is cheap,
 * one table for all sites, then scans the sites a batch at a time on the pool and merges the
 * reports in site order.
 */
#include "bodies/satellite/horizon_access.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <variant>

#include "bodies/sensor/access_margin.hpp"
#include "bodies/sensor/observer_ephemeris.hpp"
#include "bodies/window_end.hpp"
#include "elements/site_checks.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {
namespace {

using elements::HorizonState;

// Where target states come from: the caller's table, falling back on the shared read-only
// service, or a private copy of the satellite that may update its own last state.
class TargetSource {
public:
    // Without a table, every lookup goes through the private copy, cloned with its ephemeris when
    // it has one and without caches otherwise. The const Satellite passed in is therefore never
    // touched.
    TargetSource(const Satellite& satellite, const HorizonStateTable* table) : satellite_(satellite), table_(table) {
        if (!table_) copy_.emplace(satellite.ephemeris ? satellite.clone() : satellite.clone_without_caches());
    }

    // A table hit needs the key's bit pattern to match exactly, so only the grid's own epochs hit.
    // A miss, such as a bisection midpoint or an epoch whose precomputation failed, falls through
    // to propagation.
    std::expected<CartesianState, std::string> at(const ModifiedJulianDate& t) {
        if (table_) {
            if (const auto hit = table_->find(horizon_state_key(t)); hit != table_->end()) return hit->second;
        }
        // With a table, the caller's satellite is read through its shared getter, since several
        // pool workers may scan it at once. Without a table, the private copy is used and may
        // update its own last state.
        auto state = table_ ? satellite_.get_state_at_epoch_shared(t, frames::ReferenceFrame::TEME)
                            : copy_->get_state_at_epoch(t, frames::ReferenceFrame::TEME);
        if (!state) return std::unexpected(state.error().message());
        return std::move(*state);
    }

private:
    const Satellite& satellite_;
    const HorizonStateTable* table_;
    std::optional<Satellite> copy_;
};

// Places the site at rest in ITRF (zero velocity, at epoch t) and converts it to TEME, so the
// observer and the TEME target are in one frame before the horizon state is taken.
std::expected<HorizonState, std::string> horizon_state_from_site(const elements::GeodeticPosition& site,
                                                                 const CartesianState& target,
                                                                 const ModifiedJulianDate& t) {
    const auto x = site.to_earth_fixed();
    const CartesianState fixed{t, {x[0], x[1], x[2]}, elements::CartesianVector{}, std::nullopt,
                               frames::ReferenceFrame::ITRF};
    auto observer = fixed.to_reference_frame(frames::ReferenceFrame::TEME);
    if (!observer) return std::unexpected(observer.error().message());
    auto state = HorizonState::from_states(target, *observer, t);
    if (!state) return std::unexpected(state.error().message());
    return std::move(*state);
}

// NaN elevations count as below.
bool above(double elevation, double e_min) { return elevation >= e_min; }

// Holds references to the site and to the source, so it must not outlive the report call that
// creates both.
struct Scan {
    const elements::GeodeticPosition& site;
    TargetSource& source;
    double e_min;

    std::expected<HorizonState, std::string> snapshot(const ModifiedJulianDate& t) {
        auto target = source.at(t);
        if (!target) return std::unexpected(target.error());
        return horizon_state_from_site(site, *target, t);
    }

    // Bisection of one crossing; lo stays on the earlier sample's side.
    std::expected<ModifiedJulianDate, std::string> refine(ModifiedJulianDate lo, ModifiedJulianDate hi, bool rising) {
        // Each halving keeps the crossing between lo and hi. A midpoint whose side matches
        // `rising` moves hi, and any other midpoint moves lo. Twenty halvings of a 60 s gap leave
        // about 60 / 2^20 ≈ 57 µs.
        for (int halving = 0; halving < 20; ++halving) {
            auto m = ModifiedJulianDate::midpoint(lo, hi);
            if (!m) return std::unexpected(m.error().message());
            // Stops early once the interval is too narrow for a midpoint strictly inside it, so
            // adjacent representable epochs do not loop.
            if (!(lo < *m) || !(*m < hi)) break;
            auto state = snapshot(*m);
            if (!state) return std::unexpected(state.error());
            const bool is_above = above(state->elements.elevation, e_min);
            ((is_above == rising) ? hi : lo) = *m;
        }
        // The crossing is reported as the centre of the final bracket, not as either of its ends.
        auto m = ModifiedJulianDate::midpoint(lo, hi);
        if (!m) return std::unexpected(m.error().message());
        return *m;
    }
};

}  // namespace

// Day 60000 with 43 200 000 000 000 ns gives 60000.5, and the key is that double's bits. Two
// epochs that differ only in their time system therefore share a key.
std::uint64_t horizon_state_key(const ModifiedJulianDate& epoch) {
    return std::bit_cast<std::uint64_t>(static_cast<double>(epoch.days) +
                                        static_cast<double>(epoch.nanoseconds) / 86'400'000'000'000.0);
}

std::expected<HorizonAccessReport, std::string> get_horizon_access_report(
    const elements::GeodeticPosition& site, const Satellite& satellite,
    std::span<const CartesianState> observer_samples, const HorizonStateTable* table, HorizonAccessReport report,
    std::span<const std::pair<Eigen::Matrix3d, Eigen::Matrix3d>> rotations) {
    // With no samples, the report comes back unchanged. This also guarantees that last_target is
    // set before the final close below.
    if (observer_samples.empty()) return report;
    // The unit normal at the site's geodetic latitude and longitude in Earth-fixed axes; the
    // rotated line of sight is measured against it.
    const Eigen::Vector3d up(std::cos(site.latitude) * std::cos(site.longitude),
                             std::cos(site.latitude) * std::sin(site.longitude), std::sin(site.latitude));
    TargetSource source(satellite, table);
    Scan scan{site, source, report.elevation_threshold};
    const double d_min = report.duration_threshold.in_seconds();

    std::optional<HorizonState> ingress;
    // Consumes the open ingress, whether or not the window is long enough to be kept. A window
    // shorter than duration_threshold is dropped silently rather than failing.
    const auto close = [&](HorizonState egress) -> std::expected<void, std::string> {
        // Ingress and egress may lie in different time systems when the window's ends do.
        auto duration = egress.epoch.sub(ingress->epoch);
        if (!duration) return std::unexpected(duration.error().message());
        if (duration->in_seconds() >= d_min)
            report.accesses.push_back({satellite.id, satellite.name, site.id, site.name, std::move(*ingress),
                                       std::move(egress)});
        ingress.reset();
        return {};
    };
    std::optional<CartesianState> last_target;
    bool previous_above = false;
    for (std::size_t i = 0; i < observer_samples.size(); ++i) {
        parallel::checkpoint();  // a long window refines many passes
        const CartesianState& observer = observer_samples[i];
        auto target = source.at(observer.epoch);
        if (!target) return std::unexpected(target.error());
        double elevation;
        // The rotation path is taken only when there is exactly one pair per sample, as from a
        // shared context of the same grid. Any other count, including none, falls back to a full
        // HorizonState per sample.
        if (rotations.size() == observer_samples.size()) {
            // The geodetic elevation of the line of sight taken to ITRF with the sample's rotation.
            const auto& [w, r] = rotations[i];
            const Eigen::Vector3d d =
                w * (r * (target->position.to_eigen() - observer.position.to_eigen()));
            // The clamp keeps rounding from pushing the sine slightly past ±1, which would make
            // asin return NaN.
            elevation = std::asin(std::clamp(up.dot(d) / d.norm(), -1.0, 1.0));
        } else {
            auto state = HorizonState::from_states(*target, observer, observer.epoch);
            if (!state) return std::unexpected(state.error().message());
            elevation = state->elements.elevation;
        }
        const bool now_above = above(elevation, report.elevation_threshold);
        // A target already above at the first sample opens a window at the window's start, with no
        // bisection, because there is no earlier sample to bracket against.
        if (i == 0) {
            if (now_above) {
                auto snap = horizon_state_from_site(site, *target, observer.epoch);
                if (!snap) return std::unexpected(snap.error());
                ingress = std::move(*snap);
            }
        } else if (now_above != previous_above) {
            // Only a change between consecutive samples is bisected. A pass that rises and sets
            // between two samples leaves both sides below and is not seen.
            auto t = scan.refine(observer_samples[i - 1].epoch, observer.epoch, now_above);
            if (!t) return std::unexpected(t.error());
            auto snap = scan.snapshot(*t);
            if (!snap) return std::unexpected(snap.error());
            if (now_above) {
                ingress = std::move(*snap);
            } else if (auto closed = close(std::move(*snap)); !closed) {
                return std::unexpected(closed.error());
            }
        }
        previous_above = now_above;
        last_target = std::move(*target);
    }
    // A window still open after the last sample is closed at that sample's epoch, so it is clipped
    // to the window end and still has to pass the duration gate.
    if (ingress) {
        auto snap = horizon_state_from_site(site, *last_target, observer_samples.back().epoch);
        if (!snap) return std::unexpected(snap.error());
        if (auto closed = close(std::move(*snap)); !closed) return std::unexpected(closed.error());
    }
    return report;
}

std::expected<ObserverGrid, std::string> horizon_observer_grid(const ModifiedJulianDate& start,
                                                               const ModifiedJulianDate& end) {
    // Built with no targets and no sites; only its grid epochs and its TEME-to-ITRF rotations are
    // used here.
    auto context = SharedAccessContext::build({}, {}, start, end);
    if (!context) return std::unexpected(context.error());
    return ObserverGrid{std::move(*context), {}};
}

std::vector<std::vector<CartesianState>> observer_states_on_grid(std::span<const elements::GeodeticPosition> sites,
                                                                 const SharedAccessContext& context) {
    std::vector<std::vector<CartesianState>> states(sites.size());
    // Each task writes only its own slot states[i], so the tasks share no written state.
    parallel::parallel_for(sites.size(), [&](std::size_t i) {
        // Tens of thousands of sites (a one-degree grid) take seconds here: look for a
        // cancellation at every site.
        parallel::checkpoint();
        const auto x = sites[i].to_earth_fixed();
        states[i] = earth_fixed_observer_on_grid(Eigen::Vector3d(x[0], x[1], x[2]), context).states;
    });
    return states;
}

std::size_t horizon_sites_per_batch(const SharedAccessContext& context) {
    // About 2^18 site states (some 30 MB) at once, and at least one site per worker so that a
    // long window still keeps the pool busy.
    constexpr std::size_t batch_samples = std::size_t{1} << 18;
    // For a one-day window on a 60 s grid, the grid has 1441 epochs, giving 262144 / 1441 = 181
    // sites per batch unless the pool has more workers than that.
    return std::max({std::size_t{1}, parallel::get_thread_count(), batch_samples / context.grid_epochs.size()});
}

bool propagates_cheaply(const Satellite& satellite, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    // Only an SGP4 propagator or an ephemeris covering the whole window qualifies; anything else
    // is propagated only at the epochs a scan actually asks for.
    return satellite.sgp4 || ephemeris_covers(satellite.ephemeris.get(), start, end);
}

HorizonStateTable horizon_state_table(const Satellite& satellite, std::span<const ModifiedJulianDate> epochs) {
    HorizonStateTable table;
    table.reserve(epochs.size());
    for (const auto& epoch : epochs) {
        parallel::checkpoint();
        auto state = satellite.get_state_at_epoch_shared(epoch, frames::ReferenceFrame::TEME);
        // A failed state is left out rather than refused, so TargetSource falls back to
        // propagating it later.
        if (state) table.emplace(horizon_state_key(epoch), std::move(*state));
    }
    return table;
}

std::vector<std::expected<HorizonAccessReport, std::string>> satellite_horizon_access_parallel_body(
    std::span<const elements::GeodeticPosition> observers, const Satellite& satellite, const ObserverGrid& grid,
    const HorizonStateTable* table, const HorizonAccessReport& empty_report) {
    using Outcome = std::expected<HorizonAccessReport, std::string>;
    // Every slot starts as an empty error and is overwritten by its own task; the result's order
    // is the observer order, whatever order the tasks finish in.
    std::vector<Outcome> out(observers.size(), std::unexpected(std::string()));
    parallel::parallel_for(observers.size(), [&](std::size_t i) {
        out[i] = get_horizon_access_report(observers[i], satellite, grid.observer_states[i], table, empty_report,
                                           grid.context.teme_to_itrf);
    });
    return out;
}

std::expected<void, std::string> check_horizon_request(std::span<const elements::GeodeticPosition> observers,
                                                       std::string_view argument, double min_elevation) {
    // NaN is refused first, with a message of its own, before the range check on a quarter turn.
    if (std::isnan(min_elevation)) return std::unexpected("min_elevation must be a number, got NaN");
    if (auto mask = elements::check_quarter_turn("min_elevation", min_elevation); !mask) return mask;
    return elements::check_finite_sites(observers, argument);
}

std::expected<HorizonAccessReport, std::string> satellite_horizon_access_report(
    const Satellite& satellite, std::span<const elements::GeodeticPosition> observers, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end_epoch, double min_elevation, const time::TimeSpan& min_duration) {
    if (auto valid = check_horizon_request(observers, "observers", min_elevation); !valid)
        return std::unexpected(valid.error());
    const auto last = window_end(start, end_epoch);  // compared field by field below
    if (!last) return std::unexpected(last.error());
    const auto& end = *last;
    auto grid = horizon_observer_grid(start, end);
    if (!grid) return std::unexpected(grid.error());
    const HorizonAccessReport empty{{}, start, end, min_elevation, min_duration};
    std::optional<HorizonStateTable> table;
    // The table is built once over the shared grid and read by every batch and worker. With no
    // observers it is not built, and the loop below returns the empty report.
    if (!observers.empty() && propagates_cheaply(satellite, start, end))
        table = horizon_state_table(satellite, grid->context.grid_epochs);
    HorizonAccessReport merged = empty;
    // The grid and table stay fixed across batches; only grid->observer_states is replaced on each
    // pass.
    const std::size_t batch = horizon_sites_per_batch(grid->context);
    for (std::size_t first = 0; first < observers.size(); first += batch) {
        // The last batch takes whatever remains: 500 observers in batches of 181 give 181, 181 and
        // 138.
        const auto sites = observers.subspan(first, std::min(batch, observers.size() - first));
        grid->observer_states = observer_states_on_grid(sites, grid->context);
        // A failure in this batch precedes any of a later one in observer order.
        auto outcomes =
            satellite_horizon_access_parallel_body(sites, satellite, *grid, table ? &*table : nullptr, empty);
        auto batch_report = merge_observer_reports(std::move(outcomes), std::move(merged));
        // A failure returns at once, discarding the accesses merged so far, so no later batch is
        // scanned.
        if (!batch_report) return batch_report;
        merged = std::move(*batch_report);
    }
    return merged;
}

std::expected<HorizonAccessReport, std::string> site_horizon_access_report(
    const elements::GeodeticPosition& site, const Satellite& satellite, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end_epoch, double min_elevation, const time::TimeSpan& min_duration) {
    if (auto valid = check_horizon_request(std::span(&site, 1), "site", min_elevation); !valid)
        return std::unexpected(valid.error());
    const auto last = window_end(start, end_epoch);  // compared field by field below
    if (!last) return std::unexpected(last.error());
    const auto& end = *last;
    const auto x = site.to_earth_fixed();
    // The site is anchored at `start` in ITRF, and its ephemeris over [start, end] supplies both
    // the sample epochs and the observer states.
    const CartesianState fixed{start, {x[0], x[1], x[2]}, elements::CartesianVector{}, std::nullopt,
                               frames::ReferenceFrame::ITRF};
    auto samples = earth_fixed_observer_ephemeris(fixed, start, end);
    if (!samples) return std::unexpected(samples.error());
    std::optional<HorizonStateTable> table;
    // The table is keyed on this site's own sample epochs, so every sample lookup hits unless its
    // state failed.
    if (satellite.tle || ephemeris_covers(satellite.ephemeris.get(), start, end)) {
        std::vector<ModifiedJulianDate> epochs;
        epochs.reserve(samples->states.size());
        for (const auto& sample : samples->states) epochs.push_back(sample.epoch);
        table = horizon_state_table(satellite, epochs);
    }
    // No rotations are passed, so each sample's elevation comes from a full frame conversion.
    return get_horizon_access_report(site, satellite, samples->states, table ? &*table : nullptr,
                                     {{}, start, end, min_elevation, min_duration});
}

std::expected<HorizonAccessReport, std::string> merge_observer_reports(
    std::vector<std::expected<HorizonAccessReport, std::string>> outcomes, HorizonAccessReport merged) {
    // Outcomes are taken in vector order, and accesses are moved out of each success, so the
    // outcomes must not be read again afterwards.
    for (auto& outcome : outcomes) {
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        for (auto& access : outcome->accesses) merged.accesses.push_back(std::move(access));
    }
    return merged;
}

}  // namespace tarvelo::bodies
