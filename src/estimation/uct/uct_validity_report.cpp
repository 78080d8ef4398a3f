/*
 * Turns a candidate's observation evidence and its screens against the constellation into a
 * verdict. evaluate_uct_validity warns when the constellation cache misses the window, runs the
 * proximity screen and then the close-approach screen, and passes their counts to
 * uct_validity_verdict. uct_validity_verdict lets credible_track decide first, and falls back on
 * those counts only when the track is not credible.
 */
#include "estimation/uct/uct_validity_report.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/log.hpp"

namespace tarvelo::estimation {
namespace {

constexpr const char* TARGET = "tarvelo::bodies::constellation";
// Thresholds of credible_track: association count, closure RMS in km, and span in minutes.
constexpr std::size_t MIN_ASSOCIATIONS = 5;
constexpr double MAX_CLOSURE_RMS_KM = 5.0;
constexpr double MIN_SPAN_MINUTES = 15.0;

// Whether the associations alone make the track credible; the span is only formed when the
// count and the closure already pass.
std::expected<bool, std::string> credible_track(const std::vector<bodies::ObservationAssociation>& associations) {
    // Fewer than five associations reject the track before any residual is read.
    if (associations.size() < MIN_ASSOCIATIONS) return false;
    double sum = 0.0;
    std::size_t k = 0;
    for (const auto& a : associations) {
        // Only associations carrying a cross-line-of-sight residual enter the RMS. For example,
        // residuals of 3 and 4 km give sqrt(25 / 2) ≈ 3.54 km, within the 5 km bound.
        if (!a.residual.cross_line_of_sight) continue;
        sum += *a.residual.cross_line_of_sight * *a.residual.cross_line_of_sight;
        ++k;
    }
    // No usable residual means not credible. The negated comparison also rejects a NaN RMS.
    if (k == 0 || !(std::sqrt(sum / static_cast<double>(k)) <= MAX_CLOSURE_RMS_KM)) return false;
    // The span runs from the earliest to the latest residual epoch whatever the input order. For
    // example, epochs 1200 s apart give 20 minutes, which passes.
    const auto [first, last] = std::ranges::minmax_element(
        associations, {}, [](const bodies::ObservationAssociation& a) { return a.residual.epoch; });
    const auto span = last->residual.epoch.sub(first->residual.epoch);
    // Subtracting epochs can fail, and that failure is the one error this check returns.
    if (!span) return std::unexpected(span.error().message());
    return span->in_seconds() / 60.0 >= MIN_SPAN_MINUTES;
}

}  // namespace

std::expected<UCTValidity, std::string> uct_validity_verdict(
    const std::vector<bodies::ObservationAssociation>& associations, std::size_t cross_tags, std::size_t origins) {
    const auto credible = credible_track(associations);
    if (!credible) return std::unexpected(credible.error());
    // A credible track is LikelyReal even when the screens found members nearby. Proximity events
    // are weighed before close approaches.
    if (*credible) return UCTValidity::LikelyReal;
    if (cross_tags > 0) return UCTValidity::PossibleCrossTag;
    if (origins > 0) return UCTValidity::PossibleManeuver;
    return UCTValidity::Inconclusive;
}

std::expected<UCTValidityReport, std::string> evaluate_uct_validity(
    const bodies::Constellation& constellation, const bodies::Satellite& candidate, bodies::Satellite& prepared,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double distance,
    std::vector<bodies::ObservationAssociation> associations, UCTObservability observability) {
    const auto& first = constellation.cache_start;
    const auto& last = constellation.cache_end;
    // Covered requires both cache bounds to be set and [start, end] to lie inside them. Otherwise
    // only a warning is logged and the screens still run.
    const bool covered = first && last && !(*first > start) && !(*last < end);
    if (!covered) {
        TARVELO_WARN(TARGET,
                     "Constellation {} ephemeris cache does not cover the UCT validity window for {}; proximity and "
                     "close-approach sweeps will re-propagate each candidate per pair (radius-bounds fast path "
                     "disabled). Cache the constellation over the analysis window before requesting UCT validity.",
                     constellation.id, candidate.id);
    }
    // A candidate is no catalogued object yet: a number it carries (a clone of a member's element
    // set) must not leave that member out of the screens as the same object, since the cross-tag
    // with it is what names it. 0 names no object.
    prepared.norad_id = 0;
    // Both screens use the same window and distance. The first screen that fails returns its
    // message, and the close-approach screen then does not run.
    auto proximity = constellation.get_proximity_report_vs_one(prepared, start, end, distance);
    if (!proximity) return std::unexpected(proximity.error().message());
    auto approaches =
        constellation.get_ca_report_vs_one(prepared, start, end, parallel::DevicePreference::CPU, distance);
    if (!approaches) return std::unexpected(approaches.error().message());
    // The number of proximity events serves as the cross-tag count, and the number of close
    // approaches as the origin count.
    const auto validity =
        uct_validity_verdict(associations, proximity->events.size(), approaches->close_approaches.size());
    if (!validity) return std::unexpected(validity.error());
    TARVELO_INFO(TARGET, "UCT validity result for {}: {} (observability: {})", candidate.id, to_string(*validity),
                 to_string(observability));
    // The associations and both screens' event lists move into the report unchanged, alongside the
    // computed verdict.
    return UCTValidityReport{candidate.id,
                             std::move(associations),
                             std::move(proximity->events),
                             std::move(approaches->close_approaches),
                             observability,
                             *validity};
}

}  // namespace tarvelo::estimation
