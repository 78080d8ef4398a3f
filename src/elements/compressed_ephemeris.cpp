#include "elements/compressed_ephemeris.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "math/chebyshev.hpp"
#include "time/int128.hpp"

namespace tarvelo::elements {
namespace {

constexpr std::size_t COMPONENTS = 6;

CompressionError fail(std::string text) { return CompressionError{std::move(text)}; }

// Seconds of a span: days x 86400 saturated in 64-bit integers, plus the nanoseconds divided
// (not multiplied by 1e-9, which is inexact) so that whole seconds come out exact and a knot
// on a segment boundary is found on it by both neighbours.
double seconds_of(const time::TimeSpan& span) {
    const std::int64_t whole = time::detail::saturate_i64(static_cast<time::detail::i128>(span.days) * 86'400);
    return static_cast<double>(span.nanoseconds) / 1e9 + static_cast<double>(whole);
}

// Seconds from `anchor` to `epoch`, the anchor converted into the epoch's time system.
std::expected<double, CompressionError> offset_of(const time::ModifiedJulianDate& epoch,
                                                  const time::ModifiedJulianDate& anchor) {
    const auto span = epoch.sub(anchor);
    if (!span) return std::unexpected(fail(span.error().message()));
    return seconds_of(*span);
}

// A non-negative float as an unsigned count, the largest one for anything beyond.
std::uint64_t saturating_count(double value) {
    constexpr double limit = 18446744073709551616.0;  // 2^64
    if (!(value < limit)) return std::numeric_limits<std::uint64_t>::max();
    return value > 0.0 ? static_cast<std::uint64_t>(value) : 0;
}

// The six components at x in [-1, 1] by one Clenshaw pass each over the interleaved series.
std::array<double, COMPONENTS> evaluate(std::span<const double> coefficients, std::uint64_t degree, double x) {
    std::array<double, COMPONENTS> value{};
    if (degree == 0) {
        std::copy_n(coefficients.begin(), COMPONENTS, value.begin());
        return value;
    }
    std::array<double, COMPONENTS> b1{}, b2{};  // b(k+1), b(k+2)
    for (std::uint64_t k = degree; k >= 1; --k) {
        for (std::size_t c = 0; c < COMPONENTS; ++c) {
            const double bk = ((x * 2.0) * b1[c] - b2[c]) + coefficients[k * COMPONENTS + c];
            b2[c] = b1[c];
            b1[c] = bk;
        }
    }
    for (std::size_t c = 0; c < COMPONENTS; ++c) value[c] = (coefficients[c] + x * b1[c]) - b2[c];
    return value;
}

}  // namespace

std::expected<CompressedEphemeris, CompressionError> CompressedEphemeris::compress(const Ephemeris& source,
                                                                                   time::TimeSpan segment_span,
                                                                                   std::uint64_t degree) {
    const auto& knots = source.states;
    const std::size_t n = knots.size();
    if (n < 2)
        return std::unexpected(
            fail(fmt::format("compression needs at least 2 source knots to span a time interval but got {}", n)));
    const double span = seconds_of(segment_span);
    if (!(span > 0.0))
        return std::unexpected(
            fail(fmt::format("segment span must be strictly positive but got {} s", text::plain(span))));

    const time::ModifiedJulianDate& anchor = knots.front().epoch;
    std::vector<double> offsets;
    offsets.reserve(n);
    for (const auto& knot : knots) {
        const auto t = offset_of(knot.epoch, anchor);
        if (!t) return std::unexpected(t.error());
        offsets.push_back(*t);
    }
    for (std::size_t j = 1; j < n; ++j) {
        if (!(offsets[j - 1] <= offsets[j]))
            return std::unexpected(fail(fmt::format(
                "source knot {} is out of chronological order; compression requires non-decreasing knot epochs", j)));
    }

    const double end = offsets.back();
    const std::uint64_t count = std::max<std::uint64_t>(1, saturating_count(std::ceil(end / span)));
    CompressedEphemeris out;
    // Each segment needs a knot of its own interval and a knot serves at most two, so a
    // count beyond 2n ends at an empty segment long before the last: reserving only up to
    // that bounds the memory a tiny span could ask for.
    out.segments_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 2 * n)));
    std::vector<double> abscissae;
    std::vector<std::vector<double>> columns(COMPONENTS);
    for (std::uint64_t k = 0; k < count; ++k) {
        const double t0 = static_cast<double>(k) * span;
        const double t1 = std::min(end, static_cast<double>(k + 1) * span);
        // Knots lo..hi-1 lie in [t0, t1]: one on a boundary serves both neighbours.
        const auto lo = static_cast<std::size_t>(std::ranges::lower_bound(offsets, t0) - offsets.begin());
        const auto hi = static_cast<std::size_t>(std::ranges::upper_bound(offsets, t1) - offsets.begin());
        const double mid = (t0 + t1) * 0.5;
        const double half = (t1 - t0) * 0.5;
        abscissae.clear();
        for (auto& column : columns) column.clear();
        for (std::size_t j = lo; j < hi; ++j) {
            const CartesianState& knot = knots[j];
            if (!knot.velocity)
                return std::unexpected(fail(fmt::format(
                    "source knot {} has no velocity; all six Cartesian components are required for compression", j)));
            abscissae.push_back((offsets[j] - mid) / half);
            const CartesianVector& r = knot.position;
            const CartesianVector& v = *knot.velocity;
            const std::array<double, COMPONENTS> row{r.x, r.y, r.z, v.x, v.y, v.z};
            for (std::size_t c = 0; c < COMPONENTS; ++c) columns[c].push_back(row[c]);
        }
        const auto fitted = math::fit_chebyshev_multi(abscissae, columns, degree);
        if (!fitted) {
            return std::unexpected(
                fail(fmt::format("segment {} could not be fitted: {}", k, fitted.error().message())));
        }
        CompressedSegment segment{t0, t1, std::vector<double>((degree + 1) * COMPONENTS)};
        for (std::size_t c = 0; c < COMPONENTS; ++c)
            for (std::uint64_t i = 0; i <= degree; ++i) segment.coefficients[i * COMPONENTS + c] = (*fitted)[c][i];
        out.segments_.push_back(std::move(segment));
    }
    out.anchor_epoch_ = anchor;
    out.segment_span_ = segment_span;
    out.degree_ = degree;
    out.reference_frame_ = knots.front().reference_frame;
    return out;
}

std::expected<std::optional<CartesianState>, CompressionError> CompressedEphemeris::get_state_at_epoch(
    const time::ModifiedJulianDate& epoch) const {
    const auto t = offset_of(epoch, anchor_epoch_);
    if (!t) return std::unexpected(t.error());
    if (segments_.empty() || *t < segments_.front().start_offset || *t > segments_.back().end_offset)
        return std::optional<CartesianState>{};
    // Segments lie on a fixed grid: the index is one division, the last one taking the arc's end.
    const std::uint64_t index = std::min<std::uint64_t>(saturating_count(std::floor(*t / seconds_of(segment_span_))),
                                                        segments_.size() - 1);
    const CompressedSegment& segment = segments_[index];
    const double x = (*t - (segment.end_offset + segment.start_offset) * 0.5) /
                     ((segment.end_offset - segment.start_offset) * 0.5);
    const auto value = evaluate(segment.coefficients, degree_, x);
    return CartesianState{epoch, CartesianVector{value[0], value[1], value[2]},
                          CartesianVector{value[3], value[4], value[5]}, std::nullopt, reference_frame_};
}

std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> CompressedEphemeris::epoch_range()
    const {
    if (segments_.empty()) return std::nullopt;
    return std::pair{anchor_epoch_.add_span(time::TimeSpan::from_seconds(segments_.front().start_offset)),
                     anchor_epoch_.add_span(time::TimeSpan::from_seconds(segments_.back().end_offset))};
}

}  // namespace tarvelo::elements
