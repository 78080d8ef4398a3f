#include "estimation/uct/refinement/pass_pairing.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <limits>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include "bodies/sensor/observation_residual.hpp"
#include "common/performance_priority.hpp"
#include "eop/time_conversion.hpp"
#include "estimation/batch_least_squares/group_consistency.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::estimation {
namespace {

using bodies::Observation;

// The miss across the line of sight along and across the predicted track on the sky, range,
// range rate. One orbit's miss of its object over a pass is a distance that changes slowly; as
// angles it swings with the range (a pass overhead), and in right ascension and declination also
// with the turning of their axes along the track (a pass near the celestial pole), further than a
// cubic follows. A cubic fitted at one tracklet's instants then departs from one fitted at the
// other's by a share of the drift common to both, hundreds of times a telescope's noise. So the
// angles are taken in the track's axes and times the predicted range, as distances at
// REFERENCE_RANGE (the chi-squares do not depend on it), their noise growing with the range.
constexpr int CHANNELS = 4;
constexpr int ANGLES = 2;  // the first channels
constexpr double REFERENCE_RANGE = 1000.0;  // km
// A pass's residuals against a nearby orbit bend smoothly over a few minutes: a cubic follows
// them, and a higher degree would follow the noise.
constexpr int MAX_DEGREE = 3;
// The stated noise is taken as up to twice too small, as every other test of a candidate takes it.
constexpr double NOISE_WIDENING = 4.0;

using Channels = Eigen::Matrix<double, CHANNELS, 1>;

// A detection against a predicted state: its channels in noise units (NaN where the sensor gives
// no such channel; the angles still to be taken along the track), and the observed and predicted
// lines of sight and the predicted range where it gives angles.
struct Residual {
    Channels channels;
    std::optional<Eigen::Vector3d> observed;
    std::optional<Eigen::Vector3d> predicted;
    double range = 0.0;  // km
};

// A tracklet's channels against one orbit, and the noise of each detection's angle channels in
// their units (that of the other channels is one).
struct Series {
    std::vector<Channels> channels;
    std::vector<double> angle_noise;
};

Eigen::Vector3d line_of_sight(double right_ascension, double declination) {
    return {std::cos(declination) * std::cos(right_ascension), std::cos(declination) * std::sin(right_ascension),
            std::sin(declination)};
}

std::optional<Residual> residual_of(const Observation& o, const elements::CartesianState& expected) {
    const auto r = bodies::ObservationResidual::from_expected_state(o, expected);
    if (!r) return std::nullopt;
    const auto& sensor = o.sensor;
    const auto scaled = [](const std::optional<double>& value, const std::optional<double>& noise) {
        return value && noise && *noise > 0.0 ? *value / *noise : std::numeric_limits<double>::quiet_NaN();
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Residual out;
    out.channels << nan, nan, scaled(r->range, sensor.range_noise), scaled(r->range_rate, sensor.range_rate_noise);
    const auto& seen = o.topocentric_state.elements;
    if (seen.right_ascension && seen.declination && r->right_ascension && r->declination) {
        out.observed = line_of_sight(*seen.right_ascension, *seen.declination);
        out.predicted =
            line_of_sight(*seen.right_ascension - *r->right_ascension, *seen.declination - *r->declination);
        const auto& site = o.topocentric_state.origin_state;
        const auto at_site = expected.reference_frame == site.reference_frame
                                 ? std::expected<elements::CartesianState, frames::FrameError>(expected)
                                 : expected.to_reference_frame(site.reference_frame, PerformancePriority::Balanced);
        if (!at_site) return std::nullopt;
        out.range = (at_site->position.to_eigen() - site.position.to_eigen()).norm();
        if (!(out.range > 0.0) || !std::isfinite(out.range)) return std::nullopt;
    }
    return out;
}

// The series' angle channels along and across the predicted track, as distances at
// REFERENCE_RANGE: the track's direction at a detection is that between the predicted lines of
// sight of the detections before and after it in time (the prediction is smooth where the
// detections are noisy). `detections` are in time order. Nothing where the track does not move
// between them.
std::optional<Series> along_the_track(const std::vector<Residual>& series,
                                      const std::vector<const Observation*>& detections) {
    Series out;
    for (std::size_t i = 0; i < series.size(); ++i) {
        Channels c = series[i].channels;
        double angle_noise = 1.0;
        const auto& noise = detections[i]->sensor.angular_noise;
        if (series[i].observed && series[i].predicted && noise && *noise > 0.0) {
            const auto epoch = detections[i]->epoch();
            std::size_t before = i;
            while (before > 0 && !(detections[before]->epoch() < epoch)) --before;
            std::size_t after = i;
            while (after + 1 < series.size() && !(epoch < detections[after]->epoch())) ++after;
            if (!series[before].predicted || !series[after].predicted) return std::nullopt;
            const Eigen::Vector3d& u = *series[i].predicted;
            Eigen::Vector3d along = *series[after].predicted - *series[before].predicted;
            along -= along.dot(u) * u;
            if (!(along.norm() > 0.0)) return std::nullopt;
            along.normalize();
            const Eigen::Vector3d miss = *series[i].observed - u;
            angle_noise = series[i].range / REFERENCE_RANGE;
            c[0] = miss.dot(along) / *noise * angle_noise;
            c[1] = miss.dot(u.cross(along)) / *noise * angle_noise;
        }
        out.channels.push_back(c);
        out.angle_noise.push_back(angle_noise);
    }
    return out;
}

// The orbit and, when it carries a covariance of its own numerically flown state, its state moved
// along each principal axis of that covariance by one sigma: what they predict differs by the
// orbit's own uncertainty.
std::vector<bodies::Satellite> orbit_and_sigma_points(const bodies::Satellite& orbit) {
    std::vector<bodies::Satellite> out{orbit};
    const auto& state = orbit.cartesian_state;
    if (!orbit.covariance || !state || !state->velocity || orbit.sgp4 || orbit.ppt3) return out;
    const auto own = elements::inertial_covariance(state->reference_frame);
    const Eigen::MatrixXd& p = orbit.covariance->matrix;
    if (!own || orbit.covariance->covariance_type != *own || p.rows() < 6 || !p.allFinite()) return out;
    const Eigen::Matrix<double, 6, 6> p6 = 0.5 * (p.topLeftCorner<6, 6>() + p.topLeftCorner<6, 6>().transpose());
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, 6, 6>> eigen(p6);
    if (eigen.info() != Eigen::Success) return out;
    for (int k = 0; k < 6; ++k) {
        const double lambda = eigen.eigenvalues()[k];
        if (!(lambda > 0.0)) continue;
        const Eigen::Matrix<double, 6, 1> step = std::sqrt(lambda) * eigen.eigenvectors().col(k);
        auto moved = *state;
        moved.position = elements::CartesianVector::from_eigen(state->position.to_eigen() + step.head<3>());
        moved.velocity = elements::CartesianVector::from_eigen(state->velocity->to_eigen() + step.tail<3>());
        out.push_back(orbit.clone_without_caches().with_cartesian_state(std::move(moved)));
    }
    return out;
}

// Residual channels of each detection against each orbit (one series per orbit, flown side by
// side on the worker pool); nothing when one cannot be formed.
std::optional<std::vector<Series>> residuals(std::vector<bodies::Satellite>& orbits,
                                             const std::vector<const Observation*>& detections) {
    auto series = parallel::parallel_map<std::optional<Series>>(
        orbits.size(), [&](std::size_t k) -> std::optional<Series> {
            std::vector<Residual> out;
            for (const Observation* o : detections) {
                const auto state = orbits[k].get_state_at_epoch(o->epoch(), frames::ReferenceFrame::TEME);
                if (!state) return std::nullopt;
                auto r = residual_of(*o, *state);
                if (!r) return std::nullopt;
                out.push_back(std::move(*r));
            }
            return along_the_track(out, detections);
        });
    std::vector<Series> out;
    for (auto& one : series) {
        if (!one) return std::nullopt;
        out.push_back(std::move(*one));
    }
    return out;
}

// The weighted least-squares polynomial of degree `degree` in the scaled times `tau` as a map from
// a series, of noise `noise` at each point, to its coefficients: (VᵀWV)⁻¹VᵀW with W = diag(noise⁻²).
Eigen::MatrixXd polynomial_fit(const std::vector<double>& tau, const std::vector<double>& noise, int degree) {
    Eigen::MatrixXd v(static_cast<Eigen::Index>(tau.size()), degree + 1);
    for (Eigen::Index i = 0; i < v.rows(); ++i)
        for (int d = 0; d <= degree; ++d) v(i, d) = std::pow(tau[static_cast<std::size_t>(i)], d);
    const Eigen::VectorXd w = Eigen::Map<const Eigen::VectorXd>(noise.data(), static_cast<Eigen::Index>(noise.size()))
                                  .array()
                                  .square()
                                  .inverse();
    const Eigen::MatrixXd vtw = v.transpose() * w.asDiagonal();
    return (vtw * v).ldlt().solve(vtw);
}

// A tracklet's fits: of its angle channels (weighted by their noise) and of the others.
struct Fits {
    Eigen::MatrixXd angles;
    Eigen::MatrixXd others;
};

// Two tracklets of one sensor seen in the same frames are compared at the instants both hold
// alone (to a microsecond), where they share at least a cubic's coefficients and one more: a
// polynomial fitted at one set of instants and another fitted at other instants differ by the
// series' departure from a polynomial, a share of the drift common to both (for a telescope
// hundreds of times its noise over a pass overhead), which the same instants leave alike. Both are
// in time order; `seconds` gives an instant's time.
template <typename Seconds>
void keep_shared_instants(std::vector<const Observation*>& a, std::vector<const Observation*>& b,
                          const Seconds& seconds) {
    constexpr double SAME_INSTANT = 1e-6;  // s
    std::vector<const Observation*> shared_a;
    std::vector<const Observation*> shared_b;
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const double ta = seconds(*a[i]);
        const double tb = seconds(*b[j]);
        if (std::abs(ta - tb) <= SAME_INSTANT) {
            shared_a.push_back(a[i++]);
            shared_b.push_back(b[j++]);
        } else if (ta < tb) {
            ++i;
        } else {
            ++j;
        }
    }
    if (shared_a.size() < static_cast<std::size_t>(MAX_DEGREE) + 2) return;
    a = std::move(shared_a);
    b = std::move(shared_b);
}

}  // namespace

std::optional<PairingChiSquares> pairing_chi_squares(const bodies::Satellite& a, const bodies::Satellite& b,
                                                     std::span<const Observation> k1,
                                                     std::span<const Observation> k2) {
    if (k1.empty() || k2.empty()) return std::nullopt;
    // The time both tracklets cover, in seconds from k1's first detection.
    const auto reference = std::ranges::min(k1, {}, &Observation::epoch).epoch();
    const auto seconds = [&](const Observation& o) { return *eop::elapsed_seconds(o.epoch(), reference); };
    // Epochs whose time apart cannot be formed (time systems with no conversion) are no pass to compare.
    for (const auto k : {k1, k2})
        if (std::ranges::any_of(k, [&](const Observation& o) { return !eop::elapsed_seconds(o.epoch(), reference); }))
            return std::nullopt;
    const auto span_of = [&](std::span<const Observation> k) {
        const auto [lo, hi] = std::ranges::minmax(k, {}, seconds);
        return std::pair{seconds(lo), seconds(hi)};
    };
    const auto [first1, last1] = span_of(k1);
    const auto [first2, last2] = span_of(k2);
    const double first = std::max(first1, first2);
    const double last = std::min(last1, last2);
    if (!(last > first)) return std::nullopt;
    const auto inside = [&](std::span<const Observation> k) {
        std::vector<const Observation*> out;
        for (const auto& o : k)
            if (seconds(o) >= first && seconds(o) <= last) out.push_back(&o);
        std::ranges::stable_sort(out, {}, [](const Observation* o) { return o->epoch(); });
        return out;
    };
    auto in1 = inside(k1);
    auto in2 = inside(k2);
    keep_shared_instants(in1, in2, seconds);
    if (in1.size() < 2 || in2.size() < 2) return std::nullopt;
    const int degree = static_cast<int>(std::min<std::size_t>(MAX_DEGREE, std::min(in1.size(), in2.size()) - 1));

    auto orbits_a = orbit_and_sigma_points(a);
    auto orbits_b = orbit_and_sigma_points(b);
    std::vector<bodies::Satellite> nominal{a, b};
    const auto a1 = residuals(orbits_a, in1);
    const auto b1 = residuals(orbits_b, in1);
    const auto a2 = residuals(nominal, in2);  // [0]: a, [1]: b
    if (!a1 || !b1 || !a2) return std::nullopt;
    const auto& r_a1 = (*a1)[0].channels;
    const auto& r_b1 = (*b1)[0].channels;
    const auto& r_a2 = (*a2)[0].channels;
    const auto& r_b2 = (*a2)[1].channels;
    // K1's angles' noise as A predicts their range, K2's as B does.
    const auto& noise1 = (*a1)[0].angle_noise;
    const auto& noise2 = (*a2)[1].angle_noise;
    const auto fit_of = [&](const std::vector<const Observation*>& in, const std::vector<double>& angle_noise) {
        std::vector<double> tau;
        for (const Observation* o : in) tau.push_back((2.0 * seconds(*o) - first - last) / (last - first));
        return Fits{polynomial_fit(tau, angle_noise, degree),
                    polynomial_fit(tau, std::vector<double>(in.size(), 1.0), degree)};
    };
    const Fits fit1 = fit_of(in1, noise1);
    const Fits fit2 = fit_of(in2, noise2);
    std::vector<int> channels;
    for (int c = 0; c < CHANNELS; ++c) {
        const auto finite = [c](const std::vector<Channels>& series) {
            return std::ranges::all_of(series, [c](const Channels& r) { return std::isfinite(r[c]); });
        };
        if (finite(r_a1) && finite(r_b1) && finite(r_a2) && finite(r_b2)) channels.push_back(c);
    }
    if (channels.empty()) return std::nullopt;

    // The coefficients of each channel's fitted series, stacked channel after channel.
    const Eigen::Index per = degree + 1;
    const Eigen::Index n = per * static_cast<Eigen::Index>(channels.size());
    const auto coefficients = [&](const Fits& fit, const std::vector<Channels>& series,
                                  const std::vector<Channels>* minus = nullptr) {
        Eigen::VectorXd out(n);
        for (std::size_t c = 0; c < channels.size(); ++c) {
            Eigen::VectorXd s(static_cast<Eigen::Index>(series.size()));
            for (std::size_t i = 0; i < series.size(); ++i)
                s[static_cast<Eigen::Index>(i)] =
                    series[i][channels[c]] - (minus ? (*minus)[i][channels[c]] : 0.0);
            out.segment(static_cast<Eigen::Index>(c) * per, per) = (channels[c] < ANGLES ? fit.angles : fit.others) * s;
        }
        return out;
    };
    // The noise of both fits: unit noise per detection and channel, but for the angles'.
    Eigen::MatrixXd cov = Eigen::MatrixXd::Zero(n, n);
    const auto weighted = [](const Eigen::MatrixXd& fit, const std::vector<double>& noise) {
        const Eigen::VectorXd variance =
            Eigen::Map<const Eigen::VectorXd>(noise.data(), static_cast<Eigen::Index>(noise.size())).array().square();
        return Eigen::MatrixXd(fit * variance.asDiagonal() * fit.transpose());
    };
    const Eigen::MatrixXd noise = fit1.others * fit1.others.transpose() + fit2.others * fit2.others.transpose();
    const Eigen::MatrixXd angle_noise = weighted(fit1.angles, noise1) + weighted(fit2.angles, noise2);
    for (std::size_t c = 0; c < channels.size(); ++c)
        cov.block(static_cast<Eigen::Index>(c) * per, static_cast<Eigen::Index>(c) * per, per, per) =
            channels[c] < ANGLES ? angle_noise : noise;
    // Each orbit's own uncertainty, as its sigma points move what it predicts over the pass.
    for (const auto* sigma : {&*a1, &*b1})
        for (std::size_t k = 1; k < sigma->size(); ++k) {
            const Eigen::VectorXd shift = coefficients(fit1, (*sigma)[k].channels, &(*sigma)[0].channels);
            cov += shift * shift.transpose();
        }
    // The drift that is not common: the common drift (A's miss of its own object) times the
    // pair's separation over the orbit's radius, channel by channel.
    const Observation& middle = *in1[in1.size() / 2];
    const auto sa = nominal[0].get_state_at_epoch(middle.epoch(), frames::ReferenceFrame::TEME);
    const auto sb = nominal[1].get_state_at_epoch(middle.epoch(), frames::ReferenceFrame::TEME);
    if (!sa || !sb) return std::nullopt;
    const double ratio = (sa->position.to_eigen() - sb->position.to_eigen()).norm() / sa->position.to_eigen().norm();
    const Eigen::VectorXd drift = coefficients(fit1, r_a1);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        Eigen::VectorXd u = Eigen::VectorXd::Zero(n);
        u.segment(static_cast<Eigen::Index>(c) * per, per) =
            ratio * drift.segment(static_cast<Eigen::Index>(c) * per, per);
        cov += u * u.transpose();
    }
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(cov);
    if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return std::nullopt;
    const Eigen::VectorXd direct = drift - coefficients(fit2, r_b2);
    const Eigen::VectorXd swapped = coefficients(fit2, r_a2) - coefficients(fit1, r_b1);
    PairingChiSquares out;
    out.direct = direct.dot(ldlt.solve(direct));
    out.swapped = swapped.dot(ldlt.solve(swapped));
    out.degrees = static_cast<int>(n);
    if (!std::isfinite(out.direct) || !std::isfinite(out.swapped)) return std::nullopt;
    return out;
}

bool pairs_directly(const PairingChiSquares& chi_squares) {
    if (chi_squares.degrees <= 0) return false;
    const double limit = NOISE_WIDENING * chi_square_upper_999(static_cast<double>(chi_squares.degrees));
    // The swapped pairing must miss by more than the whole allowance beyond the direct one: an orbit
    // too uncertain to tell the pair apart leaves the two alike, wherever each lies.
    return chi_squares.direct <= limit && chi_squares.swapped - chi_squares.direct > limit;
}

}  // namespace tarvelo::estimation
