/*
 * Samples the admissible region of a tracklet fit: the (range, range rate) points along its line
 * of sight that give a bound Earth orbit within the eccentricity, perigee and apogee bounds.
 * `range_interval` cuts the range to the stretch between the perigee and apogee spheres. `Region`
 * turns each range into its energy-bounded range-rate interval, tests each point, and fills the
 * region by Halton, grid or adaptive sampling for `from_fit`. With angular accelerations and
 * covariances, a curvature gate also drops points whose predicted accelerations lie beyond k sigma
 * of the measured ones; it narrows the range first and is dropped if nothing survives.
 */
#include "estimation/uct/admissible_region.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

namespace tarvelo::estimation {
namespace {

constexpr double EARTH_RADIUS = 6378.137;   // km, WGS-84 equatorial
constexpr double RANGE_CEILING = 200000.0;  // km, where no apogee sphere bounds the line of sight
constexpr double RATE_LIMIT = 15.0;         // km/s, above any bound Earth orbit seen from near Earth
constexpr std::uint64_t HALTON_CAP = 50000;  // Halton indices per stage, so sparse regions end early

bool finite(const Eigen::Vector3d& v) { return v.allFinite(); }

// Bases 2 and 3 give a low-discrepancy point in the unit square; index 0 maps to (0, 0), and every
// loop here starts at 1.
Eigen::Vector2d halton_point(std::uint64_t index) { return {radical_inverse(index, 2), radical_inverse(index, 3)}; }

// The curvature gate's inputs: the measured angular accelerations, the covariance of
// (ra rate, ra accel, dec rate, dec accel) and the observer's acceleration.
struct Gate {
    double k;
    Eigen::Vector2d measured;
    Eigen::Matrix4d sigma;
    Eigen::Vector3d observer_acceleration;
};

// No gate, so no curvature test, when k is absent, non-positive or not finite, when any
// acceleration, covariance or observer acceleration is missing, or when any input is not finite.
std::optional<Gate> gate_of(const TrackletFit& fit, const ARBounds& bounds, const LineOfSight& los) {
    const auto k = bounds.curvature_k_sigma;
    if (!k || !(std::isfinite(*k) && *k > 0.0)) return std::nullopt;
    if (!fit.right_ascension_acceleration || !fit.declination_acceleration || !fit.right_ascension_covariance ||
        !fit.declination_covariance || !fit.observer_acceleration)
        return std::nullopt;
    const auto& a = *fit.right_ascension_covariance;
    const auto& d = *fit.declination_covariance;
    Gate gate{*k, {*fit.right_ascension_acceleration, *fit.declination_acceleration}, Eigen::Matrix4d::Zero(),
              {fit.observer_acceleration->x, fit.observer_acceleration->y, fit.observer_acceleration->z}};
    // Entries 1 and 2 of each axis's covariance are taken as its rate and acceleration; the right
    // ascension and declination blocks are kept independent, with zero cross terms.
    gate.sigma.topLeftCorner<2, 2>() << a(1, 1), a(1, 2), a(1, 2), a(2, 2);
    gate.sigma.bottomRightCorner<2, 2>() << d(1, 1), d(1, 2), d(1, 2), d(2, 2);
    if (!gate.measured.allFinite() || !gate.sigma.allFinite() || !finite(gate.observer_acceleration))
        return std::nullopt;
    for (const auto* v : {&los.e, &los.e_dot, &los.e_a, &los.e_d, &los.e_aa, &los.e_ad, &los.e_dd, &los.observer})
        if (!finite(*v)) return std::nullopt;
    // Each 2x2 block needs a positive acceleration variance and must satisfy the Cauchy-Schwarz
    // bound, so it is positive semidefinite.
    if (!(a(2, 2) > 0.0 && d(2, 2) > 0.0 && a(1, 1) >= 0.0 && d(1, 1) >= 0.0)) return std::nullopt;
    if (!(a(1, 2) * a(1, 2) <= a(1, 1) * a(2, 2) && d(1, 2) * d(1, 2) <= d(1, 1) * d(2, 2))) return std::nullopt;
    return gate;
}

// The acceleration residual f = measured - predicted at one (rho, rho_dot), its derivative in
// rho_dot, and the covariance S of f propagated from the rate and acceleration covariances.
struct Curvature {
    Eigen::Vector2d f;
    Eigen::Vector2d df_drho_dot;
    Eigen::Matrix2d s;
};

// Whether S can be inverted for a Mahalanobis distance.
bool usable(const Eigen::Matrix2d& s) {
    const double det = s.determinant();
    // For a symmetric 2x2 matrix, a positive leading entry and a positive, normal determinant make
    // it positive definite with a stable inverse.
    return s(0, 0) > 0.0 && std::isfinite(det) && det > 0.0 && std::isnormal(det);
}

class Region {
public:
    Region(const TrackletFit& fit, const ARBounds& bounds, double mu)
        : los_(LineOfSight::of(fit)),
          bounds_(bounds),
          mu_(mu),
          ra_rate_(fit.right_ascension_rate),
          dec_rate_(fit.declination_rate),
          cos2_(std::max(std::cos(fit.declination) * std::cos(fit.declination), 1e-12)),
          gate_(gate_of(fit, bounds, los_)) {}

    const LineOfSight& los() const { return los_; }
    bool gated() const { return gate_.has_value(); }
    void drop_gate() { gate_.reset(); }

    // The bound-orbit range-rate interval at rho, clamped to +-RATE_LIMIT.
    std::optional<std::pair<double, double>> range_rate_interval(double rho) const {
        // With v = observer_velocity + rho_dot e + rho e_dot and e orthogonal to e_dot, |v|^2 < 2
        // mu / r becomes rho_dot^2 + 2 t rho_dot + |w|^2 - 2 mu / r < 0, whose roots are -t +-
        // sqrt(d). For example, t = 0, |w| = 0 and 2 mu / r = 100 give (-10, 10).
        const Eigen::Vector3d r = los_.position(rho);
        const double rn = r.norm();
        // A position under 1 km from the geocentre, or a NaN, yields no interval.
        if (!(rn >= 1.0)) return std::nullopt;
        const double t = los_.e.dot(los_.observer_velocity);
        const Eigen::Vector3d w = los_.observer_velocity + rho * los_.e_dot;
        const double d = t * t + 2.0 * mu_ / rn - w.squaredNorm();
        if (!(std::isfinite(d) && d > 0.0)) return std::nullopt;
        // The clamp can leave an empty interval, which is reported as none.
        const double lo = std::max(-t - std::sqrt(d), -RATE_LIMIT), hi = std::min(-t + std::sqrt(d), RATE_LIMIT);
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi) return std::nullopt;
        return std::pair{lo, hi};
    }

    bool is_admissible(double rho, double rho_dot) const {
        if (!(std::isfinite(rho) && rho > 0.0 && std::isfinite(rho_dot))) return false;
        const Eigen::Vector3d r = los_.position(rho), v = los_.velocity(rho, rho_dot);
        const double rn = r.norm(), v2 = v.squaredNorm();
        if (!std::isfinite(rn) || !std::isfinite(v2)) return false;
        const double energy = v2 / 2.0 - mu_ / rn;
        if (!(energy < 0.0)) return false;
        // Semi-major axis from negative energy; h^2 = a mu (1 - e^2) gives the eccentricity, and
        // the max with zero absorbs rounding for near-circular orbits.
        const double a = -mu_ / (2.0 * energy);
        const double e = std::sqrt(std::max(1.0 - r.cross(v).squaredNorm() / (a * mu_), 0.0));
        if (!(std::isfinite(e) && e <= bounds_.eccentricity_max)) return false;
        const double perigee = a * (1.0 - e), apogee = a * (1.0 + e);
        if (!std::isfinite(perigee) || !std::isfinite(apogee)) return false;
        if (perigee < EARTH_RADIUS + bounds_.perigee_altitude_min) return false;
        if (apogee > EARTH_RADIUS + bounds_.apogee_altitude_max) return false;
        // The cheap orbit checks come first; the curvature gate only judges points that already
        // pass them.
        return !gate_ || curvature_consistent(rho, rho_dot);
    }

    // Fails open wherever the test cannot be evaluated.
    bool curvature_consistent(double rho, double rho_dot) const {
        const auto c = curvature(rho, rho_dot);
        if (!c || !c->f.allFinite() || !usable(c->s)) return true;
        // Mahalanobis distance of the residual; with k = 3 a point passes when d2 is at most 9.
        const double d2 = c->f.dot(c->s.inverse() * c->f);
        return !std::isfinite(d2) || d2 <= gate_->k * gate_->k;
    }

    // The range interval kept by the gate: the 256-point scan keeps a range when some range rate
    // could pass (the residual is linear in rho_dot, so its least d^2 is closed form) or the test
    // cannot be evaluated; S is taken at the largest admissible range rate.
    std::pair<double, double> narrowed(double rho_min, double rho_max) const {
        // Including both ends, 256 ranges give 255 steps. Over 0 to 2550 the step is 10; retaining
        // 100 through 500 yields 90 to 510, one step of margin on each side, clamped to the input
        // interval.
        const double step = (rho_max - rho_min) / 255.0;
        std::optional<double> first, last;
        for (int i = 0; i < 256; ++i) {
            const double rho = rho_min + i * step;
            if (rho <= 0.0) continue;
            if (retained(rho)) {
                if (!first) first = rho;
                last = rho;
            }
        }
        // An empty scan keeps the whole interval rather than none.
        if (!first) return {rho_min, rho_max};
        return {std::max(rho_min, *first - step), std::min(rho_max, *last + step)};
    }

    std::vector<RegionParticle> sample(const AdmissibleRegionSampling& sampling, double lo, double hi) const {
        if (const auto* q = std::get_if<SamplingQuasiMonteCarlo>(&sampling.variant))
            return halton(lo, hi, q->n_particles);
        if (const auto* g = std::get_if<SamplingGrid>(&sampling.variant)) return grid(lo, hi, g->n_rho, g->n_rho_dot);
        const auto& adaptive = std::get<SamplingAdaptive>(sampling.variant);
        // Adaptive sampling refines inside the bounding box of the coarse particles, counting only
        // refinement points that pass, until the requested number is kept or HALTON_CAP indices
        // are used.
        auto out = halton(lo, hi, adaptive.coarse_particles);
        if (adaptive.refinement_particles == 0 || out.empty()) return out;
        const auto [low, span] = box(out);
        std::uint64_t kept = 0;
        for (std::uint64_t l = 1; l <= HALTON_CAP && kept < adaptive.refinement_particles; ++l) {
            if (keep(out, low + span.cwiseProduct(halton_point(l)))) ++kept;
        }
        return out;
    }

private:
    std::optional<Curvature> curvature(double rho, double rho_dot) const {
        // |observer + rho e|^2 expanded, so the distance comes from the range without building the
        // vector.
        const double r2 = rho * rho + 2.0 * rho * los_.e.dot(los_.observer) + los_.observer.squaredNorm();
        if (!std::isfinite(r2) || r2 < 1.0) return std::nullopt;
        const double c = -mu_ / (r2 * std::sqrt(r2));
        // Two-body motion r'' = -mu r / |r|^3, with r = observer + rho e, projected onto e_a and
        // e_d. Both are orthogonal to e, which removes the unknown range acceleration and leaves
        // q; e_a has squared length cos^2(dec), hence the division below.
        const Eigen::Vector3d e0 = ra_rate_ * ra_rate_ * los_.e_aa + 2.0 * ra_rate_ * dec_rate_ * los_.e_ad +
                                   dec_rate_ * dec_rate_ * los_.e_dd;
        const Eigen::Vector3d q =
            (c * los_.observer - gate_->observer_acceleration - 2.0 * rho_dot * los_.e_dot) / rho - e0;
        Curvature out;
        out.f = gate_->measured - Eigen::Vector2d(q.dot(los_.e_a) / cos2_, q.dot(los_.e_d));
        // Only the Coriolis term -2 rho_dot e_dot / rho depends on the range rate, so f is linear
        // in it.
        const Eigen::Vector3d dq_drho_dot = -2.0 * los_.e_dot / rho;
        out.df_drho_dot = -Eigen::Vector2d(dq_drho_dot.dot(los_.e_a) / cos2_, dq_drho_dot.dot(los_.e_d));
        // q depends on the rates through the Coriolis term and through e0.
        const Eigen::Vector3d dq_dra_rate =
            -2.0 * rho_dot / rho * los_.e_a - 2.0 * (ra_rate_ * los_.e_aa + dec_rate_ * los_.e_ad);
        const Eigen::Vector3d dq_ddec_rate =
            -2.0 * rho_dot / rho * los_.e_d - 2.0 * (ra_rate_ * los_.e_ad + dec_rate_ * los_.e_dd);
        // The measured accelerations enter f with coefficient 1; the rates enter only through q,
        // with the sign flipped by f = measured - predicted.
        Eigen::Matrix<double, 2, 4> j;  // columns: ra rate, ra accel, dec rate, dec accel
        j << -dq_dra_rate.dot(los_.e_a) / cos2_, 1.0, -dq_ddec_rate.dot(los_.e_a) / cos2_, 0.0,
            -dq_dra_rate.dot(los_.e_d), 0.0, -dq_ddec_rate.dot(los_.e_d), 1.0;
        // Linearised covariance J Sigma J^T; range, observer state and mu are treated as exact.
        out.s = j * gate_->sigma * j.transpose();
        return out;
    }

    bool retained(double rho) const {
        const auto at_limit = curvature(rho, RATE_LIMIT);
        if (!at_limit || !usable(at_limit->s)) return true;
        // f(rho_dot) = f0 + rho_dot g, with f0 extrapolated back from the limit, so d2 = a + 2 b
        // rho_dot + c rho_dot^2. Its minimum over every real rate is a - b^2 / c. For example, a =
        // 20, b = -4, c = 1 gives 4 at rho_dot = 4, kept when k = 3.
        const Eigen::Vector2d f0 = at_limit->f - RATE_LIMIT * at_limit->df_drho_dot;
        const Eigen::Matrix2d inv = at_limit->s.inverse();
        const Eigen::Vector2d& g = at_limit->df_drho_dot;
        const double a = f0.dot(inv * f0), b = f0.dot(inv * g), c = g.dot(inv * g);
        const double least = c > 0.0 ? a - b * b / c : a;
        return !std::isfinite(least) || least <= gate_->k * gate_->k;
    }

    bool keep(std::vector<RegionParticle>& out, const Eigen::Vector2d& p) const {
        if (!is_admissible(p.x(), p.y())) return false;
        // Every particle carries weight 1.
        out.push_back({p.x(), p.y(), 1.0});
        return true;
    }

    // The lower corner and the floored span of the particles' (rho, rho_dot) box.
    static std::pair<Eigen::Vector2d, Eigen::Vector2d> box(const std::vector<RegionParticle>& particles) {
        // Needs at least one particle. The floors of 1 km and 0.01 km/s give a single particle, or
        // a single range, a box that still has area.
        Eigen::Vector2d low(particles.front().range, particles.front().range_rate), high = low;
        for (const auto& p : particles) {
            low = low.cwiseMin(Eigen::Vector2d(p.range, p.range_rate));
            high = high.cwiseMax(Eigen::Vector2d(p.range, p.range_rate));
        }
        return {low, Eigen::Vector2d(std::max(high.x() - low.x(), 1.0), std::max(high.y() - low.y(), 0.01))};
    }

    std::vector<RegionParticle> halton(double lo, double hi, std::uint64_t n) const {
        std::vector<RegionParticle> out;
        for (std::uint64_t i = 1; i <= HALTON_CAP && out.size() < n; ++i) {
            // The range takes the base-2 digit and the fraction across that range's rate interval
            // the base-3 digit, so the points follow the region's shape; ranges with no bound rate
            // are skipped.
            const double rho = lo + radical_inverse(i, 2) * (hi - lo);
            if (const auto rates = range_rate_interval(rho))
                keep(out, {rho, rates->first + radical_inverse(i, 3) * (rates->second - rates->first)});
        }
        // A gate that kept few points: search again around the ones it kept.
        if (gate_ && !out.empty() && out.size() < n) {
            const auto [low, span] = box(out);
            for (std::uint64_t l = 1; l <= HALTON_CAP && out.size() < n; ++l)
                keep(out, low - 0.25 * span + 1.5 * span.cwiseProduct(halton_point(l)));
        }
        return out;
    }

    std::vector<RegionParticle> grid(double lo, double hi, std::uint64_t n_rho, std::uint64_t n_rho_dot) const {
        std::vector<RegionParticle> out;
        if (n_rho == 0 || n_rho_dot == 0) return out;
        for (std::uint64_t i = 0; i < n_rho; ++i) {
            const double rho =
                n_rho == 1 ? lo : lo + static_cast<double>(i) * (hi - lo) / static_cast<double>(n_rho - 1);
            const auto rates = range_rate_interval(rho);
            if (!rates) continue;
            for (std::uint64_t k = 0; k < n_rho_dot; ++k) {
                const double rho_dot =
                    n_rho_dot == 1 ? rates->first
                                   : rates->first + static_cast<double>(k) * (rates->second - rates->first) /
                                                        static_cast<double>(n_rho_dot - 1);
                keep(out, {rho, rho_dot});
            }
        }
        return out;
    }

    LineOfSight los_;
    ARBounds bounds_;
    double mu_;
    double ra_rate_, dec_rate_;
    double cos2_;
    std::optional<Gate> gate_;
};

}  // namespace

double radical_inverse(std::uint64_t index, std::uint64_t base) {
    // Mirrors the base-b digits of the index behind the radix point. For example, 6 in base 2 is
    // 110, giving 0.011, which is 0.375.
    double result = 0.0, scale = 1.0 / static_cast<double>(base);
    for (; index > 0; index /= base, scale /= static_cast<double>(base))
        result += static_cast<double>(index % base) * scale;
    return result;
}

std::pair<double, double> range_interval(const LineOfSight& los, const ARBounds& bounds) {
    const double b = los.e.dot(los.observer), r2 = los.observer.squaredNorm();
    const double rp = EARTH_RADIUS + bounds.perigee_altitude_min, ra = EARTH_RADIUS + bounds.apogee_altitude_max;
    // |observer + rho e| = s gives rho^2 + 2 b rho + r2 - s^2 = 0, whose roots are -b +-
    // sqrt(disc(s)).
    const auto disc = [&](double s) { return b * b - r2 + s * s; };
    const double da = disc(ra);
    double rho_max = RANGE_CEILING;
    // The far crossing of the apogee sphere bounds the range. A line that never meets it ahead
    // keeps RANGE_CEILING.
    if (da >= 0.0 && std::sqrt(da) - b > 0.0) rho_max = std::min(std::sqrt(da) - b, RANGE_CEILING);
    double rho_min = 0.0;
    // An observer inside the perigee sphere starts where the line leaves it; one beyond the apogee
    // sphere starts where the line enters it, or leaves it when the near crossing is behind.
    // Otherwise the range starts at zero.
    if (rp * rp > r2) {
        const double dp = disc(rp);
        if (dp >= 0.0 && std::sqrt(dp) - b > 0.0) rho_min = std::sqrt(dp) - b;
    } else if (r2 > ra * ra && da >= 0.0) {
        if (-b - std::sqrt(da) > 0.0)
            rho_min = -b - std::sqrt(da);
        else if (std::sqrt(da) - b > 0.0)
            rho_min = std::sqrt(da) - b;
    }
    // Example: a ground observer (r2 = 6378^2) looking at the zenith (b = 6378), with perigee
    // altitude 200 km and apogee altitude 2000 km, gets rho_min = 6578 - 6378 = 200 and rho_max =
    // 8378 - 6378 = 2000. The interval is always at least 1 km wide.
    rho_min = std::isnan(rho_min) ? rho_max : std::min(rho_min, rho_max);
    rho_max = std::max(rho_min + 1.0, rho_max);
    return {rho_min, rho_max};
}

std::vector<RegionParticle> circular_points(const TrackletFit& fit, const ARBounds& bounds, double mu) {
    constexpr int SCAN = 512;
    constexpr int BISECTIONS = 60;
    const LineOfSight los = LineOfSight::of(fit);
    const auto [rho_min, rho_max] = range_interval(los, bounds);
    // The range rate that puts the velocity at right angles to the position: r.v = 0 with
    // e.e_dot = 0 leaves it linear in rho_dot.
    const auto perpendicular_rate = [&](double rho) -> std::optional<double> {
        const Eigen::Vector3d r = los.position(rho);
        const double along = r.dot(los.e);
        if (!(std::abs(along) > 1e-9)) return std::nullopt;
        return -r.dot(los.observer_velocity + rho * los.e_dot) / along;
    };
    // Speed squared less the circular speed squared; negative below the circular range.
    const auto excess = [&](double rho) -> std::optional<double> {
        const auto rate = perpendicular_rate(rho);
        if (!rate) return std::nullopt;
        const double rn = los.position(rho).norm();
        const double g = los.velocity(rho, *rate).squaredNorm() - mu / rn;
        if (!(rn >= 1.0) || !std::isfinite(g)) return std::nullopt;
        return g;
    };
    // The scan's lower end is at least 1 km, so the geometric spacing below has a positive base.
    const double lo = std::max(rho_min, 1.0), ratio = std::max(rho_max, lo + 1.0) / lo;
    const double r_low = EARTH_RADIUS + bounds.perigee_altitude_min, r_high = EARTH_RADIUS + bounds.apogee_altitude_max;
    std::vector<RegionParticle> out;
    double previous_rho = lo;
    auto previous = excess(lo);
    for (int k = 1; k <= SCAN; ++k) {
        // Ranges grow by a constant factor. For example, lo = 200 and rho_max = 2000 give ratio
        // 10, about 0.45% per step, so steps are denser at close range.
        const double rho = lo * std::pow(ratio, static_cast<double>(k) / SCAN);
        const auto g = excess(rho);
        if (previous && g && (*previous < 0.0) != (*g < 0.0)) {
            double a = previous_rho, b = rho;
            // Starting below the circular speed, the midpoints still below move the lower end; a
            // midpoint that cannot be evaluated stops the bisection, and the current bracket's
            // midpoint is used.
            const bool rising = *previous < 0.0;
            for (int i = 0; i < BISECTIONS; ++i) {
                const double m = 0.5 * (a + b);
                const auto gm = excess(m);
                if (!gm) break;
                ((*gm < 0.0) == rising ? a : b) = m;
            }
            const double root = 0.5 * (a + b);
            const double rn = los.position(root).norm();
            // A root is kept only when its geocentric distance lies between the perigee and apogee
            // radii; each sign change can give one particle.
            if (const auto rate = perpendicular_rate(root); rate && rn >= r_low && rn <= r_high)
                out.push_back({root, *rate, 1.0});
        }
        previous_rho = rho;
        previous = g;
    }
    return out;
}

LineOfSight LineOfSight::of(const TrackletFit& fit) {
    const double ca = std::cos(fit.right_ascension), sa = std::sin(fit.right_ascension);
    const double cd = std::cos(fit.declination), sd = std::sin(fit.declination);
    LineOfSight los;
    // e is the unit line of sight. e_a, e_aa, e_ad, e_d and e_dd are its first and second
    // derivatives in right ascension and declination; e_a has length cos(dec), e_d is unit, and
    // both are orthogonal to e.
    los.e = {cd * ca, cd * sa, sd};
    los.e_a = {-cd * sa, cd * ca, 0.0};
    los.e_d = {-sd * ca, -sd * sa, cd};
    los.e_aa = {-cd * ca, -cd * sa, 0.0};
    los.e_ad = {sd * sa, -sd * ca, 0.0};
    los.e_dd = -los.e;
    // Chain rule on the angular rates. An observer without a velocity is taken as still.
    los.e_dot = fit.right_ascension_rate * los.e_a + fit.declination_rate * los.e_d;
    const auto& o = fit.observer_state;
    los.observer = {o.position.x, o.position.y, o.position.z};
    los.observer_velocity = o.velocity ? Eigen::Vector3d(o.velocity->x, o.velocity->y, o.velocity->z)
                                       : Eigen::Vector3d::Zero();
    return los;
}

std::expected<AdmissibleRegion, std::string> AdmissibleRegion::from_fit(const TrackletFit& fit, const ARBounds& bounds,
                                                                       const AdmissibleRegionSampling& sampling,
                                                                       double mu) {
    // The grid's size comes from the caller: refuse it before any point is made.
    if (const auto* g = std::get_if<SamplingGrid>(&sampling.variant);
        g && g->n_rho != 0 && g->n_rho_dot > MAX_GRID_POINTS / g->n_rho)
        return std::unexpected(fmt::format("n_rho x n_rho_dot must be at most {} points; got {} x {}", MAX_GRID_POINTS,
                                           g->n_rho, g->n_rho_dot));
    Region region(fit, bounds, mu);
    const auto [rho_min, rho_max] = range_interval(region.los(), bounds);
    AdmissibleRegion out{fit.epoch, bounds, {}};
    // With a gate, sampling first covers only the narrowed range interval; an empty result falls
    // through to ungated sampling over the full interval.
    if (region.gated()) {
        const auto [lo, hi] = region.narrowed(rho_min, rho_max);
        out.particles = region.sample(sampling, lo, hi);
        if (!out.particles.empty()) return out;
        region.drop_gate();  // a gate that empties the region is not applied
    }
    out.particles = region.sample(sampling, rho_min, rho_max);
    return out;
}

}  // namespace tarvelo::estimation
