/*
 * Sweeps the collision probability over a log-spaced grid of scale factors k applied to the
 * combined position covariance, evaluating each point with the disk-region 2-D Pc. The settings
 * are checked first. The grid is then sized and built, with its point nearest k = 1 overwritten to
 * exactly 1, and every point is evaluated in order. The largest grid value is then refined by
 * golden-section search between its two neighbours, and dilution is read off the scale of the
 * final maximum.
 */
#include "events/probability_of_collision/pc_sensitivity.hpp"

#include <cmath>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "math/golden_section.hpp"
#include "events/probability_of_collision/probability_of_collision_2d.hpp"

namespace tarvelo::events {
namespace {

// Each test is written negated so that a NaN setting fails it, because every comparison with NaN
// is false.
std::expected<void, std::string> check(const PcSensitivitySettings& s) {
    using text::plain;
    if (!(s.scale_min > 0.0)) return std::unexpected(fmt::format("scale_min must be positive; got {}", plain(s.scale_min)));
    if (!(s.scale_max > s.scale_min)) {
        return std::unexpected(
            fmt::format("scale_max ({}) must exceed scale_min ({})", plain(s.scale_max), plain(s.scale_min)));
    }
    if (s.samples_per_decade < 4)
        return std::unexpected(fmt::format("samples_per_decade must be at least 4; got {}", s.samples_per_decade));
    // The grid must contain the nominal point, or nominal_probability and the dilution flag would
    // have no k = 1 to refer to.
    if (s.scale_min > 1.0 || s.scale_max < 1.0) {
        return std::unexpected(
            fmt::format("scale range [{}, {}] must include 1.0 (the dilution flag is defined relative to nominal)",
                        plain(s.scale_min), plain(s.scale_max)));
    }
    return {};
}

}  // namespace

std::expected<PcSensitivity, std::string> probability_of_collision_sensitivity(const Eigen::Vector3d& r,
                                                                               const Eigen::Vector3d& v,
                                                                               const Eigen::Matrix3d& covariance,
                                                                               double radius,
                                                                               const PcSensitivitySettings& settings) {
    if (auto ok = check(settings); !ok) return std::unexpected(ok.error());
    const double decades = std::log10(settings.scale_max / settings.scale_min);
    // With the defaults, 0.1 to 10 spans 2 decades; 2 × 40 = 80, plus 1 gives 81 points spaced
    // 1/40 decade apart.
    const double points = std::round(decades * static_cast<double>(settings.samples_per_decade)) + 1.0;
    // An infinite scale_max or an overflowing density has no finite grid.
    if (!std::isfinite(points) || points > static_cast<double>(max_sensitivity_points)) {
        return std::unexpected(fmt::format("scale grid over [{}, {}] at {} samples per decade exceeds {} points",
                                           text::plain(settings.scale_min), text::plain(settings.scale_max),
                                           settings.samples_per_decade, max_sensitivity_points));
    }
    // Two points at least, so the n - 1 divisor in the spacing is never zero; a range too narrow
    // to round to one step would otherwise give a single point.
    const auto n = std::max<std::size_t>(static_cast<std::size_t>(points), 2);

    PcSensitivity out;
    out.scales.resize(n);
    const double first = std::log10(settings.scale_min);
    std::size_t nominal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        out.scales[i] = std::pow(10.0, first + static_cast<double>(i) * decades / static_cast<double>(n - 1));
        // The nominal index tracks the point with the smallest |ln k|, which is the point nearest
        // 1 by ratio.
        if (std::abs(std::log(out.scales[i])) < std::abs(std::log(out.scales[nominal]))) nominal = i;
    }
    // The nearest point lies within half a step of 1 in log, so overwriting it keeps the grid
    // ascending and its size unchanged.
    out.scales[nominal] = 1.0;

    const auto pc = [&](double k) { return probability_of_collision_2d(r, v, k * covariance, HBRShape::Circle, radius); };
    out.probabilities.reserve(n);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto report = pc(out.scales[i]);
        // The first failing evaluation ends the sweep with its text.
        if (!report) return std::unexpected(report.error());
        out.probabilities.push_back(report->probability);
        // Using >= makes the last of equal values the peak; an all-zero sweep gives peak = n - 1.
        if (report->probability >= out.probabilities[peak]) peak = i;
    }

    // Golden section between the peak's neighbours; a failing probe counts as 0.
    const auto probe = [&](double k) {
        const auto report = pc(k);
        return report ? report->probability : 0.0;
    };
    const auto [x1, f1, x2, f2] =
        math::golden_section_max(probe, out.scales[peak == 0 ? 0 : peak - 1], out.scales[std::min(peak + 1, n - 1)], 60);
    const auto [best_scale, best] = f1 >= f2 ? std::pair{x1, f1} : std::pair{x2, f2};
    // The refined value replaces the grid peak only when it is not lower, so max_probability is
    // never below any grid value.
    if (best >= out.probabilities[peak]) {
        out.max_probability = best, out.max_probability_scale = best_scale;
    } else {
        out.max_probability = out.probabilities[peak], out.max_probability_scale = out.scales[peak];
    }
    out.nominal_probability = out.probabilities[nominal];
    // The test is strict, so a maximum at exactly k = 1 does not count as dilution.
    out.dilution = out.max_probability_scale < 1.0;
    return out;
}

}  // namespace tarvelo::events
