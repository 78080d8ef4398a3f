// CompressedEphemeris: an Ephemeris held as piecewise Chebyshev series; immutable once built.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using elements::CompressedEphemeris;

namespace TARVELO_FILE_LOCAL {

// The source stays borrowed for the whole call, so a change attempted meanwhile fails at
// once; its table is shared, never changed in place, and read without the GIL.
std::expected<CompressedEphemeris, elements::CompressionError> compress(const Args& a) {
    // Positional arguments follow the req order in build: 0 source, 1 segment_span, 2 degree.
    // Copying the handle adds an owner of the shared table, so a change made through the source
    // during the fit sees use_count above 1 and writes to a copy.
    const EphemerisHandle source = a.get<EphemerisHandle>(0);
    // The borrow is taken on the Python object itself and lasts until compress returns.
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(a[0]));
    const auto segment_span = a.get<time::TimeSpan>(1);
    const auto degree = a.get<std::uint64_t>(2);
    // The fit runs with the GIL released; the std::expected result carries either the compressed
    // value or a CompressionError, which the docstring says reaches Python as ValueError.
    return without_gil([&] { return CompressedEphemeris::compress(*source.table, segment_span, degree); });
}

// The value is immutable, yet a shared borrow is still held while the series is evaluated.
auto get_state_at_epoch(PyObject* self, time::ModifiedJulianDate epoch) {
    SharedBorrow borrowed(borrow_of<CompressedEphemeris>(self));
    return value_of<CompressedEphemeris>(self).get_state_at_epoch(epoch);
}

time::TimeSpan segment_span(const CompressedEphemeris& c) { return c.segment_span(); }
std::uint64_t degree(const CompressedEphemeris& c) { return c.degree(); }
// Counts the segments that compress produced.
std::uint64_t segment_count(const CompressedEphemeris& c) { return c.segments().size(); }
frames::ReferenceFrame reference_frame(const CompressedEphemeris& c) { return c.reference_frame(); }
auto epoch_range(const CompressedEphemeris& c) { return c.epoch_range(); }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// All properties are read-only, and compress is the only builder defined here.
PyTypeObject* ClassBinding<CompressedEphemeris>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = CompressedEphemeris;
    return class_builder<C>(
               "tarvelo.elements.CompressedEphemeris",
               "An ephemeris held as contiguous segments of one nominal span, each Cartesian component of a "
               "segment (position km, velocity km/s) a least-squares Chebyshev series of one degree. Built by "
               "compress; immutable.")
        .def(static_method<"compress", compress>(
            {req("source"), req("segment_span"), req("degree")},
            "Fits the knots of source (each with velocity, in non-decreasing time order) segment by segment "
            "from its first knot. Raises ValueError naming the knot or segment that cannot be used."))
        .def(method<"get_state_at_epoch", get_state_at_epoch>(
            {req("epoch")},
            "The CartesianState (velocity, no acceleration) from the series at epoch, in the first knot's "
            "frame; None outside the compressed arc."))
        .property("segment_span", derived_getter<C, segment_span>, nullptr, "The nominal span given to compress.")
        .property("degree", derived_getter<C, degree>, nullptr, "Degree of every series.")
        .property("segment_count", derived_getter<C, segment_count>, nullptr, "Number of segments.")
        .property("reference_frame", derived_getter<C, reference_frame>, nullptr,
                  "Frame of the source's first knot.")
        .property("epoch_range", derived_getter<C, epoch_range>, nullptr,
                  "(first, last) covered epoch, inclusive, in the first knot's time system.")
        .build();
}

}  // namespace tarvelo::py
