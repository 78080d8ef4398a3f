/*
 * Summarizes a tracklet at the time midpoint of its first and last observations by noise-weighted
 * polynomial fits of right ascension and declination. `fit` turns each observation into a Sample
 * timed from the first epoch and unwraps right ascension. It fits both angles and swaps in
 * arc-frame fits when the arc passes near a celestial pole and the quadratics miss it. Linear fits
 * of measured rates replace the polynomial slopes when every observation has them. It then adds
 * range for radar and bistatic arcs, the observer state at the fit epoch, and covariances rescaled
 * from the polynomial's normalized time to seconds. `fit_parallel` runs `fit` once per tracklet on
 * the worker pool.
 */
#include "estimation/tracklets/tracklet_fitting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "estimation/tracklets/arc_frame_fit.hpp"
#include "estimation/tracklets/great_circle_motion_model.hpp"
#include "estimation/tracklets/polynomial_fit.hpp"
#include "math/angles.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

// One observation's values. Right ascension is unwrapped in place after construction, and each
// optional field stays empty when the observation lacks that measurement.
struct Sample {
    double t;  // s from the first observation
    double ra;
    double dec;
    double sigma;  // rad
    std::optional<double> range, range_rate, ra_rate, dec_rate;
    std::optional<double> rate_sigma;  // rad/s
};

// A measured angular rate: nothing when any observation lacks it or the rates fit no line.
struct MeasuredRate {
    double value = 0.0;
    std::optional<double> variance;
};

// Gives the rate at tc. If any sample lacks rate_sigma, this is the unweighted line evaluated at
// tc, with no variance. Otherwise a weighted line centred on tc is solved, so its intercept is the
// rate at tc. The unweighted fit_line still gates both paths: if it fails, nothing is returned.
std::optional<MeasuredRate> measured_rate(const std::vector<Sample>& samples, double tc, bool right_ascension) {
    std::vector<std::pair<double, double>> points;
    for (const auto& s : samples) {
        const auto& rate = right_ascension ? s.ra_rate : s.dec_rate;
        if (!rate) return std::nullopt;
        points.emplace_back(s.t, *rate);
    }
    const auto line = fit_line(points);
    if (!line) return std::nullopt;
    const bool weighted = std::ranges::all_of(samples, [](const Sample& s) { return s.rate_sigma.has_value(); });
    if (!weighted) return MeasuredRate{line->first + line->second * tc, std::nullopt};
    double sw = 0.0, sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
    std::vector<double> sigmas;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& s = samples[i];
        // A right-ascension rate's noise is widened by cos_floor of the declination, in the same
        // way the right-ascension angle weights are.
        const double sigma = right_ascension ? *s.rate_sigma / cos_floor(s.dec) : *s.rate_sigma;
        const double w = 1.0 / (sigma * sigma), dt = s.t - tc, y = points[i].second;
        sw += w;
        sx += w * dt;
        sxx += w * dt * dt;
        sy += w * y;
        sxy += w * y * dt;
        sigmas.push_back(sigma);
    }
    // Determinant of the 2x2 normal equations. It is zero when every sample has the same time, and
    // then no line exists.
    const double d = sw * sxx - sx * sx;
    if (d == 0.0) return std::nullopt;
    // Example: equal weights with rates 1e-3 and 3e-3 at dt = -10 and +10 s give sw=2w, sx=0,
    // sxx=200w and d=400w², so a=2e-3 and b=1e-4.
    const double a = (sxx * sy - sx * sxy) / d, b = (sw * sxy - sx * sy) / d;
    double chi2 = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double r = (points[i].second - a - b * (samples[i].t - tc)) / sigmas[i];
        chi2 += r * r;
    }
    const double n = static_cast<double>(samples.size());
    double scale = 1.0;
    // The variance is inflated only when degrees of freedom remain (more than two samples) and the
    // reduced chi-squared exceeds one. A scatter smaller than the stated noise keeps the formal
    // variance.
    if (samples.size() > 2 && chi2 / (n - 2.0) > 1.0) scale = chi2 / (n - 2.0);
    // sxx/d is the intercept entry of the inverted normal matrix, which is the variance of the
    // rate at tc.
    return MeasuredRate{a, scale * sxx / d};
}

// Interpolated between the observations that bracket tc when their states agree in frame and in
// carrying a velocity, else the state of the observation nearest tc (earlier on ties).
elements::CartesianState observer_at(const std::vector<bodies::Observation>& observations,
                                     const std::vector<Sample>& samples, double tc,
                                     const time::ModifiedJulianDate& epoch) {
    elements::CartesianState out;
    bool done = false;
    for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
        const double t0 = samples[k].t, t1 = samples[k + 1].t;
        // Pairs with equal times are skipped. The first bracketing pair ends the search even when
        // its frames or velocities disagree, and that case falls back to the nearest observation.
        if (!(t0 <= tc && tc <= t1 && t0 < t1)) continue;
        const auto& a = observations[k].topocentric_state.origin_state;
        const auto& b = observations[k + 1].topocentric_state.origin_state;
        if (a.reference_frame == b.reference_frame && a.velocity.has_value() == b.velocity.has_value()) {
            // Linear weight toward the later state. For example, tc=30 between t0=20 and t1=60
            // gives w=0.25.
            const double w = (tc - t0) / (t1 - t0);
            out = a;
            out.position = a.position + w * (b.position - a.position);
            if (a.velocity) out.velocity = *a.velocity + w * (*b.velocity - *a.velocity);
            done = true;
        }
        break;
    }
    if (!done) {
        std::size_t nearest = 0;
        for (std::size_t k = 1; k < samples.size(); ++k)
            if (std::abs(samples[k].t - tc) < std::abs(samples[nearest].t - tc)) nearest = k;
        out = observations[nearest].topocentric_state.origin_state;
    }
    // The epoch is stamped as the fit epoch on both paths, and the acceleration is dropped, so the
    // returned state never carries one.
    out.epoch = epoch;
    out.acceleration.reset();
    return out;
}

// The observer's acceleration from unit-weight quadratics of its position; nothing unless every
// state shares the first one's frame and all three axes give a quadratic.
std::optional<elements::CartesianVector> observer_acceleration(const std::vector<bodies::Observation>& observations,
                                                               const std::vector<Sample>& samples, double tc,
                                                               double h) {
    // A quadratic needs at least three positions.
    if (observations.size() < 3) return std::nullopt;
    const auto frame = observations.front().topocentric_state.origin_state.reference_frame;
    std::array<std::vector<PolynomialSample>, 3> axes;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const auto& state = observations[i].topocentric_state.origin_state;
        if (state.reference_frame != frame) return std::nullopt;
        axes[0].push_back({samples[i].t, state.position.x, 1.0});
        axes[1].push_back({samples[i].t, state.position.y, 1.0});
        axes[2].push_back({samples[i].t, state.position.z, 1.0});
    }
    std::array<double, 3> acceleration{};
    for (int k = 0; k < 3; ++k) {
        const auto axis = fit_polynomial(axes[k], tc, h);
        if (axis.status == PolynomialFitStatus::Failed || axis.coefficient_count != 3) return std::nullopt;
        // The polynomial runs in normalized time (t−tc)/h, so its second derivative in seconds is
        // 2·c2/h². For example, c2=0.5 km with h=100 s gives 1e-4 km/s².
        acceleration[k] = 2.0 * axis.coefficients[2] / (h * h);
    }
    return elements::CartesianVector{acceleration[0], acceleration[1], acceleration[2]};
}

// The arc-frame fits where the right-ascension and declination quadratics miss the arc (reduced
// chi-squared over 4) and the arc passes a celestial pole nearer than a tenth of its own length:
// there right ascension swings through much of a turn within a small share of the arc, which no
// quadratic follows. Elsewhere the plain fits stand.
std::optional<ArcFrameFit> arc_frame_fit_near_a_pole(const std::vector<Sample>& samples, const PolynomialFit& ra_fit,
                                                     const PolynomialFit& dec_fit, double tc, double h) {
    if (ra_fit.status != PolynomialFitStatus::Validated || dec_fit.status != PolynomialFitStatus::Validated)
        return std::nullopt;
    double pole_distance = std::numbers::pi / 2.0;
    // The smallest angular distance from any sample to its nearer pole. It starts at pi/2, the
    // equator's value.
    for (const auto& s : samples) pole_distance = std::min(pole_distance, std::numbers::pi / 2.0 - std::abs(s.dec));
    const Eigen::Vector3d first = line_of_sight(samples.front().ra, samples.front().dec);
    const Eigen::Vector3d last = line_of_sight(samples.back().ra, samples.back().dec);
    // The angle between the first and last lines of sight, from atan2 of the cross product's norm
    // and the dot product. With it, a 10° arc qualifies only when a sample comes within 1° of a
    // pole.
    const double length = std::atan2(first.cross(last).norm(), first.dot(last));
    // The test is written negated, so a NaN comparison leaves the plain fits in place.
    if (!(pole_distance < 0.1 * length)) return std::nullopt;
    std::vector<AngleSample> angles;
    angles.reserve(samples.size());
    for (const auto& s : samples) angles.push_back({s.t, s.ra, s.dec, s.sigma});
    // The residual degrees of freedom of both angle fits together. The next test asks for a
    // reduced chi-squared above 4.
    const double freedom =
        2.0 * static_cast<double>(samples.size()) - ra_fit.coefficient_count - dec_fit.coefficient_count;
    if (!(angle_fit_chi_squared(angles, ra_fit, dec_fit, tc) > 4.0 * freedom)) return std::nullopt;
    return arc_frame_fit(angles, tc, h);
}

}  // namespace

std::optional<TrackletFit> fit(const Tracklet& tracklet) {
    const auto& observations = tracklet.observations;
    if (observations.size() < 2) return std::nullopt;
    const auto& first_epoch = observations.front().epoch();
    std::vector<Sample> samples;
    samples.reserve(observations.size());
    for (const auto& o : observations) {
        const auto& e = o.topocentric_state.elements;
        if (!e.right_ascension || !e.declination) return std::nullopt;
        // An epoch difference that cannot be formed makes the whole fit fail.
        const auto offset = o.epoch().sub(first_epoch);
        if (!offset) return std::nullopt;
        Sample s{offset->in_seconds(), *e.right_ascension, *e.declination, angular_noise_of(o),
                 e.range, e.range_rate, e.right_ascension_rate, e.declination_rate, std::nullopt};
        // Rate noise counts only when it is finite and positive. If any observation lacks it,
        // measured_rate uses the unweighted line.
        if (const auto& noise = o.sensor.angular_rate_noise; noise && std::isfinite(*noise) && *noise > 0.0)
            s.rate_sigma = *noise;
        samples.push_back(s);
    }
    // Unwrapped so that an arc across 0 / 2 pi stays continuous.
    double previous_raw = samples.front().ra;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double raw = samples[i].ra;
        // Each step wraps the difference between consecutive raw values, not the difference
        // against the already unwrapped value. The running sum can therefore leave [-pi, pi).
        samples[i].ra = samples[i - 1].ra + math::wrap_delta_angle(raw - previous_raw);
        previous_raw = raw;
    }
    // For observations in time order, normalized time runs from -1 at the first to +1 at the last.
    const double tc = (samples.front().t + samples.back().t) / 2.0;
    const double h = (samples.back().t - samples.front().t) / 2.0;

    std::vector<PolynomialSample> ra_samples, dec_samples;
    for (const auto& s : samples) {
        // The right-ascension sigma grows with 1/cos_floor(dec), turning on-sky noise into
        // coordinate noise.
        ra_samples.push_back({s.t, s.ra, s.sigma / cos_floor(s.dec)});
        dec_samples.push_back({s.t, s.dec, s.sigma});
    }
    PolynomialFit ra_fit = fit_polynomial(ra_samples, tc, h);
    PolynomialFit dec_fit = fit_polynomial(dec_samples, tc, h);
    if (ra_fit.status == PolynomialFitStatus::Failed || dec_fit.status == PolynomialFitStatus::Failed)
        return std::nullopt;
    // Only the fits are replaced. Samples, tc and h are unchanged.
    if (auto aligned = arc_frame_fit_near_a_pole(samples, ra_fit, dec_fit, tc, h)) {
        ra_fit = aligned->right_ascension;
        dec_fit = aligned->declination;
    }
    const auto ra_rate = measured_rate(samples, tc, true);
    const auto dec_rate = measured_rate(samples, tc, false);

    TrackletFit out;
    out.modality = tracklet.modality;
    if (tracklet.modality == TrackletModality::Radar || tracklet.modality == TrackletModality::Bistatic) {
        std::vector<std::pair<double, double>> ranges, range_rates;
        for (const auto& s : samples) {
            if (s.range) ranges.emplace_back(s.t, *s.range);
            if (s.range_rate) range_rates.emplace_back(s.t, *s.range_rate);
        }
        // Range is reported only when every sample has one. A partly ranged arc leaves out.range
        // empty.
        if (ranges.size() == samples.size()) {
            const auto line = fit_line(ranges);
            if (!line) return std::nullopt;
            // The slope of the range line is the default rate. A line through measured range
            // rates, evaluated at tc, replaces it only when every sample has a range rate.
            double rate = line->second;
            if (range_rates.size() == samples.size())
                if (const auto rate_line = fit_line(range_rates)) rate = rate_line->first + rate_line->second * tc;
            out.range = std::pair{line->first + line->second * tc, rate};
        }
    }
    out.epoch = first_epoch.add_span(time::TimeSpan::from_seconds(tc));
    out.observer_state = observer_at(observations, samples, tc, out.epoch);
    // Wraps the unwrapped fit value back into one turn.
    out.right_ascension = math::wrap_delta_angle(ra_fit.coefficients[0]);
    out.declination = dec_fit.coefficients[0];
    // Dividing by h converts the normalized slope to rad/s.
    out.right_ascension_rate = ra_rate ? ra_rate->value : ra_fit.coefficients[1] / h;
    out.declination_rate = dec_rate ? dec_rate->value : dec_fit.coefficients[1] / h;

    // Covariances only when both angle fits have residual freedom and the rates come from the
    // same source on both axes, so the two axes stay comparable.
    const bool validated =
        ra_fit.status == PolynomialFitStatus::Validated && dec_fit.status == PolynomialFitStatus::Validated;
    const bool rates_absent = !ra_rate && !dec_rate;
    const bool rates_weighted = ra_rate && dec_rate && ra_rate->variance && dec_rate->variance;
    if (validated && (rates_absent || rates_weighted)) {
        // Maps (angle, slope, c2) to (angle, rate, acceleration). For example, h=50 s gives scale
        // factors 1, 0.02 and 0.0008.
        const Eigen::DiagonalMatrix<double, 3> d(1.0, 1.0 / h, 2.0 / (h * h));
        Eigen::Matrix3d ra_cov = d * ra_fit.covariance * d, dec_cov = d * dec_fit.covariance * d;
        if (rates_weighted) {
            // The measured rate comes from a separate fit. Its variance therefore replaces the
            // polynomial rate entry, and the rate's correlations with angle and acceleration are
            // set to zero.
            ra_cov.row(1).setZero();
            ra_cov.col(1).setZero();
            ra_cov(1, 1) = *ra_rate->variance;
            dec_cov.row(1).setZero();
            dec_cov.col(1).setZero();
            dec_cov(1, 1) = *dec_rate->variance;
        }
        out.right_ascension_covariance = ra_cov;
        out.declination_covariance = dec_cov;
        // Accelerations are set only when both angle fits are quadratics. A line fit leaves both
        // accelerations unset.
        if (ra_fit.coefficient_count == 3 && dec_fit.coefficient_count == 3) {
            out.right_ascension_acceleration = 2.0 * ra_fit.coefficients[2] / (h * h);
            out.declination_acceleration = 2.0 * dec_fit.coefficients[2] / (h * h);
        }
    }
    // The observer's acceleration is computed whether or not the covariance conditions held.
    out.observer_acceleration = observer_acceleration(observations, samples, tc, h);
    return out;
}

std::vector<std::optional<TrackletFit>> fit_parallel(const std::vector<Tracklet>& tracklets) {
    // Each index fits its own tracklet, and results come back in input order.
    return parallel::parallel_map<std::optional<TrackletFit>>(tracklets.size(),
                                                               [&](std::size_t i) { return fit(tracklets[i]); });
}

}  // namespace tarvelo::estimation
