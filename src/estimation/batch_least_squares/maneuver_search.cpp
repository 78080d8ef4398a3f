#include "estimation/batch_least_squares/maneuver_search.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "common/log.hpp"
#include "elements/geodetic_position.hpp"
#include "estimation/batch_least_squares/maneuver_significance.hpp"
#include "estimation/batch_least_squares/orbit_determination_report.hpp"
#include "estimation/filters/kalman_common.hpp"

namespace tarvelo::estimation {
namespace {

using time::ModifiedJulianDate;

constexpr double GOLDEN_RATIO = 1.618033988749895;
constexpr double BRACKET_TOLERANCE_SECONDS = 60.0;
constexpr double DEFAULT_SEMI_MAJOR_AXIS = 7000.0;  // km, without an a-priori element set
constexpr double DEFAULT_WINDOW_SECONDS = 4050.0;
// Synthetic sites span ±0.2° of longitude about the sub-burn point and see the a-priori
// position with 0.001° noise: enough parallax to pin the position, tight enough to dominate.
constexpr double FAN_HALF_WIDTH = 0.003490658503988659;
constexpr double FAN_WIDTH = 0.006981317007977318;
constexpr double FAN_NOISE = 1.7453292519943296e-05;
constexpr double MINIMUM_DELTA_V = 5e-5;  // km/s

std::int64_t to_nanoseconds(double seconds) {
    const double ns = seconds * 1e9;
    if (std::isnan(ns)) return 0;
    if (ns >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (ns <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return std::llround(ns);
}

ModifiedJulianDate shifted(const ModifiedJulianDate& epoch, double seconds) {
    return epoch.add_nanoseconds(to_nanoseconds(seconds));
}

struct Probe {
    ModifiedJulianDate epoch;
    double cost = 0.0;
    std::optional<BatchLeastSquares> fit;
};

// Takes over the fit's result; the estimator's own caches are not touched.
void adopt_fit(BatchLeastSquares& bls, BatchLeastSquares&& fit) {
    bls.current_estimate = std::move(fit.current_estimate);
    bls.converged = fit.converged;
    bls.termination_reason = fit.termination_reason;
    bls.iteration_count = fit.iteration_count;
    bls.weighted_rms = fit.weighted_rms;
    bls.normal_matrix = std::move(fit.normal_matrix);
    bls.solve_epoch = fit.solve_epoch;
}

std::expected<Probe, std::string> probe_at(const BatchLeastSquares& bls, const ModifiedJulianDate& epoch) {
    auto p = maneuver_probe(bls, epoch);
    if (!p) return std::unexpected(p.error());
    return Probe{epoch, p->first, std::move(p->second)};
}

}  // namespace

std::expected<std::optional<elements::CartesianVector>, std::string> maneuver_delta_v(
    const BatchLeastSquares& bls, const bodies::Satellite& post_burn, const ModifiedJulianDate& epoch) {
    auto prior = bls.a_priori;
    auto before = prior.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!before) return std::unexpected(before.error().message());
    auto after_copy = post_burn;
    auto after = after_copy.get_state_at_epoch(epoch, frames::ReferenceFrame::TEME);
    if (!after) return std::unexpected(after.error().message());
    auto relative = after->relative_to(*before, frames::RelativeFrame::Rotating);
    if (!relative) {
        if (relative.error().message().find("requires velocity") != std::string::npos) return std::nullopt;
        return std::unexpected(relative.error().message());
    }
    if (!relative->velocity) return std::nullopt;
    return relative->velocity;
}

std::expected<std::pair<double, BatchLeastSquares>, std::string> maneuver_probe(const BatchLeastSquares& bls,
                                                                                 const ModifiedJulianDate& burn) {
    std::vector<bodies::Observation> after;
    for (const auto& o : *bls.observations)
        if (burn < o.epoch()) after.push_back(o);
    if (after.empty()) return std::unexpected("No observations after maneuver epoch");
    const std::size_t k = std::max<std::size_t>(5, after.size());

    auto prior = bls.a_priori;
    auto state = prior.get_state_at_epoch(burn, frames::ReferenceFrame::TEME);
    if (!state) return std::unexpected(state.error().message());
    auto beneath = elements::GeodeticPosition::from_state(*state);
    if (!beneath) return std::unexpected(beneath.error().message());

    std::vector<bodies::Observation> combined;
    combined.reserve(k + after.size());
    for (std::size_t i = 0; i < k; ++i) {
        const double longitude =
            beneath->longitude + static_cast<double>(i) * FAN_WIDTH / static_cast<double>(k - 1) - FAN_HALF_WIDTH;
        const auto site = elements::GeodeticPosition::make(beneath->latitude, longitude, 0.0);
        auto origin = site.state_at(burn, frames::ReferenceFrame::TEME);
        if (!origin) return std::unexpected(origin.error().message());
        const Eigen::Vector3d d = state->position.to_eigen() - origin->position.to_eigen();
        elements::TopocentricElements angles;
        angles.right_ascension = std::atan2(d.y(), d.x());
        angles.declination = std::atan2(d.z(), std::hypot(d.x(), d.y()));
        elements::TopocentricState topocentric{burn, angles, frames::ReferenceFrame::TEME, std::move(*origin)};
        auto pin = bodies::Observation::make(bodies::Sensor::make(FAN_NOISE), std::move(topocentric));
        pin.light_time_correction = false;  // the angles are of the instantaneous a-priori position
        combined.push_back(std::move(pin));
    }
    combined.insert(combined.end(), after.begin(), after.end());

    auto probe = BatchLeastSquares::create(std::move(combined), bls.a_priori);
    probe.output_type = bls.output_type;
    probe.max_iterations = bls.max_iterations;
    probe.analytic_jacobian = bls.analytic_jacobian;
    if (auto ok = probe.solve(false); !ok) return std::unexpected(ok.error());
    double cost = probe.rms().value_or(std::numeric_limits<double>::max());
    if (bls.radial_delta_v_penalty > 0.0) {
        auto dv = maneuver_delta_v(bls, probe.current_estimate, burn);
        if (!dv) return std::unexpected(dv.error());
        if (*dv) cost += std::abs((*dv)->x) * bls.radial_delta_v_penalty;
    }
    return std::pair{cost, std::move(probe)};
}

std::expected<void, std::string> run_maneuver_search(BatchLeastSquares& bls) {
    auto first = bls.observations->front().epoch();
    for (const auto& o : *bls.observations)
        if (o.epoch() < first) first = o.epoch();
    const double a = bls.a_priori.tle ? bls.a_priori.tle->semi_major_axis : DEFAULT_SEMI_MAJOR_AXIS;
    double window = DEFAULT_WINDOW_SECONDS;
    if (std::isfinite(a) && a > 0.0)
        window = 0.75 * 2.0 * std::numbers::pi * std::sqrt(a * a * a / elements::EGM96_EARTH_MU);
    const auto lower = bls.minimum_maneuver_epoch ? *bls.minimum_maneuver_epoch : shifted(first, -window);
    if (!(lower < first)) return std::unexpected("minimum_maneuver_epoch must be before the first observation");
    if (!bls.a_priori.covariance) return std::unexpected(MANEUVER_NEEDS_COVARIANCE);

    ModifiedJulianDate lo = lower;
    ModifiedJulianDate hi = first;
    const auto length = [&]() -> std::expected<double, std::string> { return elapsed_seconds(lo, hi); };
    auto d = length();
    if (!d) return std::unexpected(d.error());
    const double step = *d / GOLDEN_RATIO;
    auto p1 = probe_at(bls, shifted(hi, -step));
    if (!p1) return std::unexpected(p1.error());
    auto p2 = probe_at(bls, shifted(lo, step));
    if (!p2) return std::unexpected(p2.error());
    for (;;) {
        d = length();
        if (!d) return std::unexpected(d.error());
        if (*d <= BRACKET_TOLERANCE_SECONDS) break;
        if (p2->cost <= p1->cost) {
            lo = p1->epoch;
            p1 = std::move(p2);
            d = length();
            if (!d) return std::unexpected(d.error());
            p2 = probe_at(bls, shifted(lo, *d / GOLDEN_RATIO));
            if (!p2) return std::unexpected(p2.error());
        } else {
            hi = p2->epoch;
            p2 = std::move(p1);
            d = length();
            if (!d) return std::unexpected(d.error());
            p1 = probe_at(bls, shifted(hi, -*d / GOLDEN_RATIO));
            if (!p1) return std::unexpected(p1.error());
        }
    }
    auto& chosen = p1->cost <= p2->cost ? *p1 : *p2;
    adopt_fit(bls, std::move(*chosen.fit));

    auto dv = maneuver_delta_v(bls, bls.current_estimate, chosen.epoch);
    if (!dv) return std::unexpected(dv.error());
    const auto& v = *dv;
    // An unconverged fit has not placed the burn: its velocity change is no estimate.
    bool found = bls.converged && v && v->magnitude() >= MINIMUM_DELTA_V;
    if (found) {
        auto verdict = judge_burn(bls, bls.current_estimate, chosen.epoch, *v);
        if (!verdict) return std::unexpected(verdict.error());
        found = verdict->significant;
        // Without a burn the orbit is the one the observations give alone, not the probe's,
        // which is pinned to the a-priori position.
        if (!found) adopt_fit(bls, std::move(verdict->no_burn_fit));
    }
    if (found) {
        bls.maneuver_epoch = chosen.epoch;
        bls.delta_v = v;
    } else {
        bls.maneuver_epoch.reset();
        bls.delta_v.reset();
    }
    if (log::enabled(log::Level::Info)) log_od_report_quality(bls);
    return {};
}

}  // namespace tarvelo::estimation
