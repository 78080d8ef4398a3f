#pragma once
// An ephemeris cut into segments of one nominal span, each of the six Cartesian components
// of a segment held as a least-squares Chebyshev series of one degree.
//
// Notes: offsets count seconds from the first knot's epoch in its own time system; a knot
// in another system is placed after converting the anchor into it. Velocity is fitted as
// its own series, not differentiated from position. c0 is the plain coefficient of T0.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "time/time_span.hpp"

namespace tarvelo::elements {

struct CompressedSegment {
    double start_offset = 0.0;  // s after the anchor
    double end_offset = 0.0;    // s after the anchor
    // Coefficient k of component c at 6k + c; c = x, y, z (km), vx, vy, vz (km/s).
    std::vector<double> coefficients;
};

// Why an ephemeris could not be compressed; text is the display text.
struct CompressionError {
    std::string text;
    [[nodiscard]] const std::string& message() const noexcept { return text; }
};

class CompressedEphemeris {
public:
    // Segments [kS, min(T, (k+1)S)] over the offsets 0..T of the knots, a knot on a boundary
    // serving both neighbours. Fails, in this order, for fewer than two knots, a span that is
    // not positive, knots out of time order, then segment by segment for a knot without
    // velocity or a fit that cannot be made (too few knots or rank-deficient), or when an
    // epoch cannot be placed across time systems.
    [[nodiscard]] static std::expected<CompressedEphemeris, CompressionError> compress(const Ephemeris& source,
                                                                                       time::TimeSpan segment_span,
                                                                                       std::uint64_t degree);

    // The state from the series at `epoch` (kept as given; velocity, no acceleration, the
    // stored frame); nothing outside [first knot, last knot]. Fails only when the epoch
    // cannot be placed across time systems.
    [[nodiscard]] std::expected<std::optional<CartesianState>, CompressionError> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch) const;

    // (first, last) covered epoch in the anchor's time system, the last rounded to the
    // nanosecond from its offset.
    [[nodiscard]] std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> epoch_range() const;

    [[nodiscard]] const std::vector<CompressedSegment>& segments() const noexcept { return segments_; }
    [[nodiscard]] const time::ModifiedJulianDate& anchor_epoch() const noexcept { return anchor_epoch_; }
    [[nodiscard]] const time::TimeSpan& segment_span() const noexcept { return segment_span_; }
    [[nodiscard]] std::uint64_t degree() const noexcept { return degree_; }
    [[nodiscard]] frames::ReferenceFrame reference_frame() const noexcept { return reference_frame_; }

private:
    std::vector<CompressedSegment> segments_;
    time::ModifiedJulianDate anchor_epoch_;
    time::TimeSpan segment_span_;
    std::uint64_t degree_ = 0;
    frames::ReferenceFrame reference_frame_ = frames::ReferenceFrame::TEME;
};

}  // namespace tarvelo::elements
