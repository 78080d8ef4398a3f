/*
 * Sweeps a launch window's liftoff epochs and combines each epoch's views into one result. For
 * each epoch, in order, it computes the pad state, the injection envelope, a nominal ascent with a
 * divert reachable set, and an at-risk screen. The pads are computed once and reused by the later
 * stages. Each nominal ascent is kept until the screen runs, because the screen chases from it
 * rather than flying its own. Screen records are reduced to the cheapest record per target and
 * mode, sorted, and optionally refined for Pc. Separate helpers fold envelopes and reachable sets
 * into summary bands.
 */
#include "events/launch/window_sweep/window_sweep.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <map>
#include <tuple>
#include <numbers>

#include <fmt/format.h>

#include <Eigen/Core>

#include "common/constants.hpp"
#include "common/float_text.hpp"
#include "common/log.hpp"

namespace tarvelo::events {
namespace {

using SweepKind = WindowSweepError::Kind;
using time::ModifiedJulianDate;

constexpr char sweep_log_target[] = "tarvelo::events::launch";

// How far apart liftoff epochs may lie before a view changes between them, by what sets the pace.
// The envelope and divert views turn with the pad's inertial plane, 2.5 deg in 10 min. A LEO
// target crosses a direct-ascent interceptor's reach in minutes and grazes it for less (one
// real object is reachable for 205 s of liftoff): an epoch every two minutes sees every access of
// two minutes or more. Co-orbital reach follows the phasing of the ascent to its target, which
// changes within 20 s of liftoff.
constexpr double plane_turn_spacing = 600.0;     // s
constexpr double direct_ascent_spacing = 120.0;  // s
constexpr double co_orbital_spacing = 20.0;      // s

// `detail` defaults to empty, which suits NoModes, whose message ignores it.
std::unexpected<WindowSweepError> sweep_failure(SweepKind kind, std::string detail = {}) {
    return std::unexpected(WindowSweepError{kind, std::move(detail)});
}

// Returns the first failing check, or nullopt. isfinite rejects NaN and infinite values before the
// range tests. A divert fraction of exactly 0 or 1 and a look-ahead of 0 are accepted.
std::optional<std::string> sweep_config_problem(const WindowSweepConfig& c, double max_time_of_flight) {
    using text::plain;
    if (!std::isfinite(max_time_of_flight) || !(max_time_of_flight > 0.0))
        return fmt::format("max time-of-flight {} s must be finite and > 0", plain(max_time_of_flight));
    if (!std::isfinite(c.reach_tolerance) || !(c.reach_tolerance > 0.0))
        return fmt::format("reach tolerance {} km must be finite and > 0", plain(c.reach_tolerance));
    if (!std::isfinite(c.launch_azimuth))
        return fmt::format("launch azimuth {} rad must be finite", plain(c.launch_azimuth));
    if (!std::isfinite(c.divert_fraction) || c.divert_fraction < 0.0 || c.divert_fraction > 1.0)
        return fmt::format("divert fraction {} must be finite and within [0, 1]", plain(c.divert_fraction));
    if (!std::isfinite(c.divert_lookahead) || c.divert_lookahead < 0.0)
        return fmt::format("divert look-ahead {} s must be finite and >= 0", plain(c.divert_lookahead));
    return std::nullopt;
}

// The co-orbital config is set only when that mode is swept. Otherwise the screen skips its
// co-orbital checks, and the screen's MissingCoOrbitalConfig error cannot arise from a sweep.
LaunchScreenConfig screen_config(const WindowSweepConfig& c) {
    LaunchScreenConfig out{c.priority, c.reach_tolerance, std::nullopt};
    if (std::ranges::find(c.modes, LaunchInterceptMode::CoOrbital) != c.modes.end())
        out.co_orbital = CoOrbitalScreenConfig{c.launch_azimuth, c.steering, c.max_revs};
    return out;
}

// A band starts at (inf, -inf) and ignores NaN, so a band that never sees a number stays (inf,
// -inf).
void fold_min_max(std::pair<double, double>& band, double value) {
    if (std::isnan(value)) return;
    band.first = std::min(band.first, value);
    band.second = std::max(band.second, value);
}

// The fixed epoch counts leave most of a long window unseen: say so, and by how much, rather
// than let an empty at-risk list read as "no risk". A liftoff epoch also stands only for the
// intercepts its own flight screens, within its time of flight.
void warn_if_undersampled(const LaunchWindow& window, std::size_t epochs, double max_time_of_flight,
                          const std::vector<LaunchInterceptMode>& modes) {
    // With fewer than two epochs there is no spacing, and `epochs - 1` would be zero.
    if (epochs < 2) return;
    const auto screens = [&](LaunchInterceptMode mode) { return std::ranges::find(modes, mode) != modes.end(); };
    // `needed` is the tightest pace among the horizon, the plane turn and each swept mode.
    // Example: both modes with a 900 s horizon give 900, then 600, then 120, then 20 s. A 3600 s
    // window with 10 epochs has 400 s spacing, so it warns and suggests floor(3600/20) + 2 = 182
    // epochs.
    double needed = std::min(max_time_of_flight, plane_turn_spacing);
    if (screens(LaunchInterceptMode::DirectAscent)) needed = std::min(needed, direct_ascent_spacing);
    if (screens(LaunchInterceptMode::CoOrbital)) needed = std::min(needed, co_orbital_spacing);
    const double duration = window.duration_seconds();
    const double spacing = duration / static_cast<double>(epochs - 1);
    // Only spacing strictly below `needed` stays quiet; equal spacing still warns.
    if (spacing < needed) return;
    TARVELO_WARN(sweep_log_target,
                 "launch-window sweep: {} liftoff epochs {} s apart sample a {} s window whose access changes within "
                 "{} s; about {} epochs would be needed, so the at-risk list may miss targets (sweep shorter windows)",
                 epochs, text::plain(spacing), text::plain(duration), text::plain(needed),
                 text::plain(std::floor(duration / needed) + 2.0));
}

// Records come from a map keyed by target and mode, so the first four keys separate them. The
// comparison leaves no ties, so the unstable sort still yields a fixed order.
bool window_order(const WindowIntercept& a, const WindowIntercept& b) {
    if (const auto c = std::strong_order(a.intercept.min_delta_v, b.intercept.min_delta_v); c != 0) return c < 0;
    if (const auto c = std::strong_order(a.intercept.time_to_intercept, b.intercept.time_to_intercept); c != 0)
        return c < 0;
    if (a.intercept.target_id != b.intercept.target_id) return a.intercept.target_id < b.intercept.target_id;
    if (a.intercept.mode != b.intercept.mode) return a.intercept.mode < b.intercept.mode;
    return a.launch_epoch < b.launch_epoch;
}

}  // namespace

std::string WindowSweepError::message() const {
    switch (kind) {
        case SweepKind::InvalidConfig: return "invalid window-sweep configuration: " + detail;
        case SweepKind::NoModes: return "window sweep requires at least one intercept mode";
        case SweepKind::Envelope: return "injection-envelope sweep failed at a swept epoch: " + detail;
        case SweepKind::NominalAscent: return "divert nominal ascent failed at a swept epoch: " + detail;
        case SweepKind::Divert: return "divert reachable set failed at a swept epoch: " + detail;
        case SweepKind::Screen: return "at-risk screen failed at a swept epoch: " + detail;
        case SweepKind::Refinement: return "Pc refinement of the window at-risk report failed: " + detail;
    }
    return detail;
}

std::expected<LaunchWindowSweep, WindowSweepError> sweep_launch_window(const LaunchVehicle& vehicle,
                                                                      const bodies::LaunchSite& site,
                                                                      const LaunchWindow& window,
                                                                      double max_time_of_flight,
                                                                      const WindowSweepConfig& config,
                                                                      const bodies::Constellation& constellation) {
    // The mode list is checked before the config here, the reverse of the screen's order.
    if (config.modes.empty()) return sweep_failure(SweepKind::NoModes);
    if (auto problem = sweep_config_problem(config, max_time_of_flight)) return sweep_failure(SweepKind::InvalidConfig, *problem);

    // The epochs come from the window at the sweep's priority; the budget is the full ideal Δv, as
    // in a single screen.
    LaunchWindowSweep out{window, window.epochs(config.priority), {}, {}, {}, max_time_of_flight,
                          vehicle.total_delta_v(), config.reach_tolerance};
    warn_if_undersampled(window, out.epochs.size(), max_time_of_flight, config.modes);
    // A supplied envelope config is used as is, including its own priority. Only the default
    // config takes the sweep's priority.
    InjectionEnvelopeConfig envelope_config = config.envelope.value_or(InjectionEnvelopeConfig{});
    if (!config.envelope) envelope_config.priority = config.priority;
    const time::TimeSpan lookahead = time::TimeSpan::from_seconds(config.divert_lookahead);
    const double step = ascent_step(config.priority);

    std::vector<elements::CartesianState> pads;
    // One failing pad placement aborts the whole sweep.
    for (const ModifiedJulianDate& epoch : out.epochs) {
        auto pad = AscentProfile::pad_state(site, epoch);
        if (!pad) return sweep_failure(SweepKind::NominalAscent, pad.error().message());
        pads.push_back(std::move(*pad));
    }
    for (std::size_t i = 0; i < out.epochs.size(); ++i) {
        auto envelope = InjectionEnvelope::sweep(vehicle, site, out.epochs[i], envelope_config, pads[i]);
        // A vehicle that reaches no orbit, as a direct-ascent interceptor need not, has no
        // injection envelope to union, but its at-risk view stands.
        if (!envelope && envelope.error().kind == InjectionEnvelopeError::Kind::NoAdmissibleOrbit) {
            // Envelopes already gathered from earlier epochs are dropped. The list thus holds
            // either one envelope per epoch or none, with the reason kept in
            // `envelope_not_applicable`.
            out.envelopes.clear();
            out.envelope_not_applicable = envelope.error().message();
            break;
        }
        // Any other envelope error aborts the sweep.
        if (!envelope) return sweep_failure(SweepKind::Envelope, envelope.error().message());
        out.envelopes.push_back(std::move(*envelope));
    }
    std::vector<AscentProfile> profiles;
    for (std::size_t i = 0; i < out.epochs.size(); ++i) {
        auto profile = AscentProfile::fly_program(vehicle, site, out.epochs[i], {}, config.launch_azimuth, step,
                                                  config.steering, pads[i], true);
        if (!profile) return sweep_failure(SweepKind::NominalAscent, profile.error().message());
        const ModifiedJulianDate& first = profile->states.front().epoch;
        // One flight stays in one time system, so the difference needs no table.
        const auto flown = profile->states.back().epoch.sub(first);
        // If the span cannot be taken, the duration falls back to 0 and the divert starts at the
        // first state. Example: a 600 s flight at fraction 0.25 diverts at 150 s; a 30 s
        // look-ahead makes the config's epoch 180 s.
        const double duration = flown ? flown->in_seconds() : 0.0;
        const ModifiedJulianDate divert_epoch =
            first.add_span(time::TimeSpan::from_seconds(duration * config.divert_fraction));
        // The seed is the default DivertConfig's seed, so every epoch uses the same one.
        const DivertConfig divert{config.divert_cone, divert_epoch.add_span(lookahead), DivertConfig{}.seed,
                                  config.priority};
        auto set = LaunchReachableSet::divert(*profile, vehicle, divert_epoch, divert);
        if (!set) return sweep_failure(SweepKind::Divert, set.error().message());
        out.reachable_sets.push_back(std::move(*set));
        // `profiles[i]` pairs with `out.epochs[i]`. The vector is complete before the screen loop
        // takes pointers into it, so no reallocation moves them.
        profiles.push_back(std::move(*profile));
    }

    const LaunchScreenConfig screen = screen_config(config);
    // The key is (target, mode), so a target reachable both ways keeps one record for each mode.
    std::map<std::pair<std::string, LaunchInterceptMode>, WindowIntercept> best;
    for (std::size_t i = 0; i < out.epochs.size(); ++i) {
        auto report = screen_launch_intercepts(vehicle, site, out.epochs[i], max_time_of_flight, config.modes, screen,
                                               constellation, &profiles[i]);
        if (!report) return sweep_failure(SweepKind::Screen, report.error().message());
        for (LaunchIntercept& record : report->intercepts) {
            // The first record for a key is stored. A later one replaces it only with a strictly
            // lower Δv, or with an equal Δv from an earlier liftoff epoch, whatever order the
            // epochs run in.
            auto [slot, fresh] = best.try_emplace({record.target_id, record.mode}, WindowIntercept{out.epochs[i], record});
            if (fresh) continue;
            const auto c = std::strong_order(record.min_delta_v, slot->second.intercept.min_delta_v);
            if (c < 0 || (c == 0 && out.epochs[i] < slot->second.launch_epoch))
                slot->second = WindowIntercept{out.epochs[i], std::move(record)};
        }
    }
    // The map's iteration order is discarded by the sort that follows.
    for (auto& [key, record] : best) out.intercepts.push_back(std::move(record));
    std::ranges::sort(out.intercepts, window_order);

    if (config.pc_refinement) {
        std::vector<LaunchIntercept> records;
        // The records are taken in `window_order`. `with_intercepts` sorts stably on the same
        // first three keys, so a target tied in both modes keeps its mode order. Refined record
        // `i` is then copied back to `out.intercepts[i]` by index.
        for (const WindowIntercept& w : out.intercepts) records.push_back(w.intercept);
        // The refinement scope uses the window's start as its launch epoch.
        const LaunchInterceptReport scope{window.start, max_time_of_flight, out.budget, config.reach_tolerance, {}};
        auto refined = refine_launch_intercept_pc(scope.with_intercepts(std::move(records)), constellation,
                                                  *config.pc_refinement);
        if (!refined) return sweep_failure(SweepKind::Refinement, refined.error().message());
        for (std::size_t i = 0; i < out.intercepts.size(); ++i) out.intercepts[i].intercept = refined->intercepts[i];
    }
    return out;
}

// Finds the shortest arc covering every node on the circle. The arc runs from just past the
// largest gap between sorted neighbours, including the wrap gap, around to just before it, and its
// width is 2π minus that gap. Example: nodes 0.1, 0.2, 6.2 have gaps 0.1, 6.0 and about 0.183, so
// the band is (6.2, 0.2) with width about 0.283.
std::pair<std::pair<double, double>, double> raan_covering_arc(std::vector<double> nodes) {
    if (nodes.empty()) return {{0.0, 0.0}, 0.0};
    if (nodes.size() == 1) return {{nodes[0], nodes[0]}, 0.0};
    // strong_order gives a total order even for NaN, so the sort is well defined.
    std::ranges::sort(nodes, [](double a, double b) { return std::strong_order(a, b) < 0; });
    constexpr double two_pi = 2.0 * std::numbers::pi;
    const std::size_t n = nodes.size();
    std::size_t k = 0;
    double largest = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double gap = i + 1 < n ? nodes[i + 1] - nodes[i] : (nodes[0] + two_pi) - nodes[n - 1];
        // The strict comparison means the first of equal largest gaps wins.
        if (gap > largest) {
            largest = gap;
            k = i;
        }
    }
    // The start can exceed the end when the arc wraps through zero, as in the example above.
    return {{nodes[(k + 1) % n], nodes[k]}, two_pi - largest};
}

EnvelopeUnion fold_envelopes(std::span<const InjectionEnvelope> envelopes) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // With no samples, the bands stay (inf, -inf) and the RAAN band becomes ((0, 0), 0).
    EnvelopeUnion out{0, {inf, -inf}, {inf, -inf}, {inf, -inf}};
    std::vector<double> nodes;
    for (const InjectionEnvelope& envelope : envelopes) {
        out.total_samples += envelope.samples.size();
        for (const InjectionSample& s : envelope.samples) {
            const auto& k = s.elements;
            fold_min_max(out.inclination_band, k.inclination);
            // Apogee and perigee are the altitudes a(1 ± e) minus the WGS84 radius. Example: a =
            // 7000 km and e = 0.01 give radii of 7070 and 6930 km.
            fold_min_max(out.apogee_range, k.semi_major_axis * (1.0 + k.eccentricity) - constants::WGS84_RADIUS);
            fold_min_max(out.perigee_range, k.semi_major_axis * (1.0 - k.eccentricity) - constants::WGS84_RADIUS);
            nodes.push_back(k.ascending_node);
        }
    }
    std::tie(out.raan_band, out.raan_band_width) = raan_covering_arc(std::move(nodes));
    return out;
}

// `max_extent` is the largest distance of any divert sample from its own set's nominal position,
// and a NaN distance is skipped.
ReachableUnion fold_reachable_sets(std::span<const LaunchReachableSet> sets) {
    ReachableUnion out;
    for (const LaunchReachableSet& set : sets) {
        out.total_samples += set.samples.size();
        const Eigen::Vector3d nominal = set.nominal.position.to_eigen();
        for (const DivertSample& s : set.samples) {
            const double extent = (s.state.position.to_eigen() - nominal).norm();
            if (!std::isnan(extent)) out.max_extent = std::max(out.max_extent, extent);
        }
    }
    return out;
}

}  // namespace tarvelo::events
