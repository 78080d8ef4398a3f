/*
 * Finds a liftoff epoch in a launch window at which the flown ascent's orbital plane has the
 * suspected orbit's node, then builds one truth arc from liftoff through the settled tail. Each
 * azimuth that yields the suspected inclination from the site's latitude and that the site allows
 * gets a scan of launch_time_plane_residual across the window, and the first sign change is
 * bisected; the earlier root sets liftoff. A guided ascent onto a circular parking orbit in the
 * suspected plane and an insertion onto the suspected elements follow, and their states are
 * stitched into one ephemeris. Every stage that fails returns a LaunchScenarioError of a matching
 * kind.
 */
#include "events/launch/scenario/new_launch.hpp"

#include <cmath>
#include <numbers>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "common/constants.hpp"
#include "events/launch/ascent_profile/ascent_profile.hpp"
#include "events/launch/ascent_profile/guided_ascent.hpp"
#include "events/launch/insertion/insertion.hpp"

namespace tarvelo::events {
namespace {

using LaunchKind = LaunchScenarioError::Kind;
using time::ModifiedJulianDate;

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double scan_spacing = 300.0;  // s between residual samples over the window
constexpr int bisections = 40;
// Used on both reachability checks: an inclination up to 0.01 rad below the latitude, or up to
// 0.01 rad above the retrograde ceiling, still passes.
constexpr double plane_margin = 0.01;  // rad of inclination below the latitude still accepted

std::unexpected<LaunchScenarioError> launch_failure(LaunchKind kind, std::string detail = {}) {
    return std::unexpected(LaunchScenarioError{kind, std::move(detail)});
}

// fmod keeps the sign of its dividend, so a negative remainder is shifted up by 2 pi; -0.5 becomes
// about 5.783.
double into_circle(double angle) {
    const double r = std::fmod(angle, two_pi);
    return r < 0.0 ? r + two_pi : r;
}

ModifiedJulianDate after(const ModifiedJulianDate& start, double t) {
    return start.add_span(time::TimeSpan::from_seconds(t));
}

// The first root in time order of the residual over [0, span]: sampled every 300 s (and at the
// end), the first sign change without a wrap through +-pi bisected 40 times.
std::optional<double> first_aligned_offset(const PlaneResidualContext& context, double span) {
    // n = ceil(span / 300), at least 1. For a 1000 s window n = 4 and samples fall at 0, 300, 600,
    // 900 and 1000, the last replaced by the window end; a zero-length window samples 0 twice.
    const auto n = static_cast<std::uint64_t>(std::max(1.0, std::ceil(span / scan_spacing)));
    std::optional<std::pair<double, double>> previous;
    for (std::uint64_t k = 0; k <= n; ++k) {
        const double t = k == n ? span : scan_spacing * static_cast<double>(k);
        const auto f = launch_time_plane_residual(context, t);
        // A failed ascent clears the previous sample, so no bracket is formed across a gap in the
        // residual.
        if (!f) {
            previous.reset();
            continue;
        }
        if (previous) {
            auto [t_lo, f_lo] = *previous;
            // An exact zero at the previous sample is returned as the root, but only once a later
            // sample has succeeded.
            if (f_lo == 0.0) return t_lo;
            // The residual is wrapped into (-pi, pi], so a pass through +-pi flips the sign with a
            // jump near 2 pi rather than crossing zero; requiring a difference below pi skips it.
            // From 3.0 to -3.0 (difference 6.0) no bracket is made; from 0.2 to -0.1 it is
            // bisected.
            if (std::signbit(f_lo) != std::signbit(*f) && std::abs(*f - f_lo) < std::numbers::pi) {
                double t_hi = t;
                // Forty halvings of a 300 s bracket leave a width of about 300 / 2^40, roughly
                // 2.7e-10 s.
                for (int i = 0; i < bisections; ++i) {
                    const double m = (t_lo + t_hi) / 2.0;
                    const auto f_m = launch_time_plane_residual(context, m);
                    // A midpoint whose ascent fails is returned as it stands, as is one whose
                    // residual is exactly zero.
                    if (!f_m || *f_m == 0.0) return m;
                    // The low end keeps the sign of f_lo, so the bracket always holds the sign
                    // change.
                    if (std::signbit(*f_m) == std::signbit(f_lo)) {
                        t_lo = m;
                        f_lo = *f_m;
                    } else {
                        t_hi = m;
                    }
                }
                return (t_lo + t_hi) / 2.0;
            }
        }
        previous.emplace(t, *f);
    }
    return std::nullopt;
}

}  // namespace

// Flies the ascent lifting off at start + t to injection and takes the angular momentum h = r x v
// as the orbit normal. The ascending node direction is z x h = (-h.y, h.x, 0), so its angle is
// atan2(h.x, -h.y). When the horizontal part of h is at most 1e-9 the plane is equatorial, the
// node is undefined and 0 is used.
std::optional<double> launch_time_plane_residual(const PlaneResidualContext& context, double t) {
    const auto injection =
        AscentProfile::fly_to_injection(*context.vehicle, *context.site, after(context.start, t), context.steering,
                                        std::nullopt, context.launch_azimuth, ascent_step(context.priority));
    if (!injection) return std::nullopt;
    const Eigen::Vector3d h =
        injection->state.position.to_eigen().cross(injection->state.velocity.value().to_eigen());
    const double node = std::hypot(h.x(), h.y()) > 1e-9 ? into_circle(std::atan2(h.x(), -h.y())) : 0.0;
    const double error = into_circle(node - context.suspected_node);
    // error lies in [0, 2 pi); values above pi are moved down by 2 pi, and exactly pi stays pi,
    // giving (-pi, pi].
    return error > std::numbers::pi ? error - two_pi : error;
}

std::expected<NewLaunchScenario, LaunchScenarioError> new_launch_into_suspected_orbit(
    const bodies::LaunchSite& site, const LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const LaunchWindow& window, const NewLaunchConfig& config) {
    const double latitude = std::abs(site.position.latitude);
    const double inclination = suspected.inclination;
    using G = GuidedAscentError::Kind;
    const auto unreachable = [&](G kind) {
        GuidedAscentError error{kind};
        error.a = inclination;
        error.b = latitude;
        return launch_failure(LaunchKind::GuidedAscentFailed, error.message());
    };
    // A prograde orbit cannot have an inclination below the absolute latitude, nor a retrograde
    // one above pi minus it. At latitude 0.5 rad an inclination of 0.495 passes (0.5 <= 0.505) and
    // 0.48 is refused.
    if (latitude > inclination + plane_margin) return unreachable(G::InclinationBelowLatitude);
    if (inclination - plane_margin > std::numbers::pi - latitude) return unreachable(G::InclinationAboveRetrogradeCeiling);

    // The launch azimuth satisfies sin A = cos i / cos latitude, with A1 and pi - A1 both
    // solutions. The clamp keeps asin defined when the margin admits an inclination just below the
    // latitude. At latitude 0 and i = pi/3, s = 0.5, so A1 = pi/6 and A2 = 5 pi/6.
    const double s = std::clamp(std::cos(inclination) / std::cos(site.position.latitude), -1.0, 1.0);
    const double a1 = into_circle(std::asin(s)), a2 = into_circle(std::numbers::pi - std::asin(s));

    // Launch time: the earlier aligned epoch of the usable azimuths, A1 on a tie.
    const auto steering = GravityTurnSteering::make(0.4, KickTrigger{KickTrigger::Kind::Altitude, 2000.0});
    std::optional<ModifiedJulianDate> launch_epoch;
    bool usable = false;
    // An azimuth the site does not allow is skipped; `usable` records that at least one was
    // scanned.
    for (const double azimuth : {a1, a2}) {
        if (!std::isfinite(azimuth) || !site.contains_azimuth(azimuth)) continue;
        usable = true;
        const PlaneResidualContext context{window.start, &vehicle, &site,   azimuth,
                                           *steering,    config.priority, suspected.ascending_node};
        if (const auto root = first_aligned_offset(context, window.duration_seconds())) {
            const ModifiedJulianDate epoch = after(window.start, *root);
            if (!launch_epoch || epoch < *launch_epoch) launch_epoch = epoch;
        }
    }
    // With no allowed azimuth at all, liftoff falls back to the window start instead of failing;
    // NoAlignedEpoch is returned only when some azimuth was scanned and none found a root. The
    // guided ascent below still gets both azimuths.
    if (usable && !launch_epoch) return launch_failure(LaunchKind::NoAlignedEpoch);
    const ModifiedJulianDate liftoff = launch_epoch.value_or(window.start);

    // parking_altitude is in km, so the default 185 gives a parking radius of 6563.137 km; the
    // target speed is the circular speed sqrt(mu / r) there.
    const double parking = constants::WGS84_RADIUS + config.parking_altitude;
    const InjectionTarget target{inclination, suspected.ascending_node, parking,
                                 std::sqrt(constants::WGS84_MU / parking), 0.0};
    auto ascent = solve_guided_ascent(vehicle, site, liftoff, target, a1, a2, config.priority);
    if (!ascent) return launch_failure(LaunchKind::GuidedAscentFailed, ascent.error().message());
    const elements::CartesianState& injection = ascent->states.back();

    InsertionConfig settings;
    settings.ephemeris_step = config.ephemeris_step;
    settings.settled_tail = config.settled_tail;
    settings.staged_energy_gap_fraction = -1.0;
    settings.burn_mode = config.burn_mode;
    settings.dispersion = config.dispersion;
    auto insertion = insert_onto_orbit(injection, suspected, settings);
    if (!insertion) return launch_failure(LaunchKind::InsertionFailed, insertion.error().message());

    const auto& arc = insertion->satellite.ephemeris;
    // The insertion result must carry an ephemeris holding a state at its own settle epoch;
    // otherwise the scenario fails as TruthArcFailed.
    const auto settled = arc ? arc->get_state_at_epoch(insertion->settle_epoch) : std::nullopt;
    if (!settled) return launch_failure(LaunchKind::TruthArcFailed, "settled state missing from the insertion ephemeris");
    std::vector<elements::CartesianState> states;
    // Only ascent states strictly before the injection epoch are kept, so from injection onward
    // every state comes from the insertion arc and no epoch appears twice at the seam.
    for (const elements::CartesianState& s : ascent->states)
        if (s.epoch < injection.epoch) states.push_back(s);
    states.insert(states.end(), arc->states.begin(), arc->states.end());
    auto continuous = elements::Ephemeris::from_states("new_launch", std::move(states));
    if (!continuous) return launch_failure(LaunchKind::TruthArcFailed, "could not assemble the continuous new-launch ephemeris");

    LaunchScenarioReport report;
    report.kind = LaunchScenarioKind::NewLaunch;
    report.launch_epoch = liftoff;
    report.injection_epoch = injection.epoch;
    // The tail ends at the insertion arc's last state, or at the settle epoch when that arc holds
    // no states.
    report.tail_end_epoch = arc->states.empty() ? insertion->settle_epoch : arc->states.back().epoch;
    report.transfer_burn_epochs = insertion->transfer_burn_epochs;
    report.settle_epoch = insertion->settle_epoch;
    report.staged = insertion->is_staged;
    // The reported departure burn duration is the sum of every insertion burn's duration.
    for (const double d : insertion->burn_durations) report.departure_burn_duration += d;
    report.propellant_consumed = insertion->propellant_consumed;

    bodies::Satellite satellite = std::move(insertion->satellite);
    satellite.id = "new_launch";
    // The continuous ephemeris is assigned after redefine_orbit, so the arc the satellite carries
    // is the stitched one whatever redefine_orbit sets.
    satellite.redefine_orbit(*settled);
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*continuous));
    return NewLaunchScenario{std::move(satellite), std::move(report)};
}

}  // namespace tarvelo::events
