/*
 * Builds and samples launch windows. make() checks the span that duration_seconds() later
 * recomputes. epochs() spreads 3, 5 or 9 liftoff times evenly over that span, both ends included.
 */
#include "events/launch/pc_refinement/launch_window.hpp"

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

std::string LaunchWindowError::message() const {
    // Every other kind falls through to the EndBeforeStart text.
    if (kind == Kind::Conversion) return fmt::format("invalid launch window: {}", detail);
    return fmt::format("launch window end is {} s before its start (t1 < t0)", text::plain(seconds));
}

std::expected<LaunchWindow, LaunchWindowError> LaunchWindow::make(time::ModifiedJulianDate start,
                                                                   time::ModifiedJulianDate end) {
    const auto span = end.sub(start);
    if (!span) return std::unexpected(LaunchWindowError{LaunchWindowError::Kind::Conversion, span.error().message()});
    const double d = span->in_seconds();
    // seconds holds the positive gap. An equal start and end passes as a zero-length window.
    if (d < 0.0) return std::unexpected(LaunchWindowError{LaunchWindowError::Kind::EndBeforeStart, {}, -d});
    return LaunchWindow{start, end};
}

double LaunchWindow::duration_seconds() const {
    const auto span = end.sub(start);
    return span ? span->in_seconds() : 0.0;
}

std::vector<time::ModifiedJulianDate> LaunchWindow::epochs(PerformancePriority priority) const {
    const double span = duration_seconds();
    // Also catches a NaN span. It yields one epoch instead of dividing a null span by n - 1.
    if (!(span > 0.0)) return {start};
    // Any priority other than Precision or Balanced gets 3. Example: 3600 s at Balanced gives
    // offsets of 0, 900, 1800, 2700 and 3600 s.
    const int n = priority == PerformancePriority::Precision ? 9 : priority == PerformancePriority::Balanced ? 5 : 3;
    std::vector<time::ModifiedJulianDate> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.push_back(start.add_span(time::TimeSpan::from_seconds(static_cast<double>(i) * span / (n - 1))));
    return out;
}

}  // namespace tarvelo::events
