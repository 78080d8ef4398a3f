// TrackCoverageFrame and TrackCoverageReport: the covered volume of a tracklet and a candidate's
// passage through it.
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using estimation::TrackCoverageFrame;
using estimation::TrackCoverageReport;

namespace TARVELO_FILE_LOCAL {

// Works on a local copy of the frame and measures the target against its mean observer position
// and unit boresight. Unlike the report accessors below, it takes no SharedBorrow, because nothing
// is read through a reference into the Python object.
double get_boresight_angle(PyObject* self, elements::CartesianVector target_position) {
    const TrackCoverageFrame frame = copy_of<TrackCoverageFrame>(self);
    return estimation::boresight_angle(frame.observer_position, frame.boresight, target_position);
}

// The same angle is compared inclusively against coverage_half_angle, so a target exactly on the
// edge counts. With a half-angle of 0.1 rad, an angle of 0.1 gives True and 0.1000001 gives False.
// An infinite angle is False for any finite half-angle, and a NaN on either side also gives False.
bool get_coverage(PyObject* self, elements::CartesianVector target_position) {
    const TrackCoverageFrame frame = copy_of<TrackCoverageFrame>(self);
    return frame.coverage_half_angle >=
           estimation::boresight_angle(frame.observer_position, frame.boresight, target_position);
}

// Formats a copy inside guard, which turns a C++ exception from formatting or conversion into a
// Python error. The epoch prints as ISO text, and both angles go through text::exponent with the
// same argument so they read alike.
PyObject* repr_frame(PyObject* self) {
    return guard([&] {
        const TrackCoverageFrame f = copy_of<TrackCoverageFrame>(self);
        return to_py(fmt::format("TrackCoverageFrame(epoch={}, coverage_half_angle={}, lane_half_angle={}, "
                                 "observations={})",
                                 f.epoch.to_iso(), text::exponent(f.coverage_half_angle, 6),
                                 text::exponent(f.lane_half_angle, 6), f.observation_count));
    });
}

// The margin is the closest approach minus the reach at that instant, so zero or negative means
// covered at closest: 0.02 - 0.05 gives -0.03 rad. With no state available, the documented values
// inf and 0 give inf.
double get_coverage_margin(PyObject* self) {
    // The borrow must outlive r, which is a reference into the Python object's stored report
    // rather than a copy.
    SharedBorrow borrowed(borrow_of<TrackCoverageReport>(self));
    const auto& r = value_of<TrackCoverageReport>(self);
    return r.minimum_boresight_angle - r.coverage_half_angle_at_closest;
}

// covered is spelled as a Python literal so the text reads like Python; only four of the report's
// fields appear.
PyObject* repr_report(PyObject* self) {
    return guard([&] {
        SharedBorrow borrowed(borrow_of<TrackCoverageReport>(self));
        const auto& r = value_of<TrackCoverageReport>(self);
        return to_py(fmt::format("TrackCoverageReport(satellite_id='{}', covered={}, minimum_boresight_angle={}, "
                                 "observations_while_covered={})",
                                 r.satellite_id, r.covered ? "True" : "False",
                                 text::exponent(r.minimum_boresight_angle, 6), r.observations_while_covered));
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every frame property is registered with a null setter, so a frame is read-only from Python. Its
// two methods take a TEME position in the same frame as observer_position and share one angle
// computation.
PyTypeObject* ClassBinding<TrackCoverageFrame>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using F = TrackCoverageFrame;
    return class_builder<F>("tarvelo.estimation.TrackCoverageFrame",
                            "One sample of a tracklet's covered volume: where the sensor was (TEME, km), where it "
                            "looked (unit mean boresight), its reach (coverage_half_angle: what it could have seen) "
                            "and the spread of the recorded lines of sight (lane_half_angle: what it did look at).")
        .property("epoch", field_getter<F, &F::epoch>, nullptr, "The epoch shared by the frame's observations.")
        .property("observer_position", field_getter<F, &F::observer_position>, nullptr,
                  "Mean TEME position of the sensor [km].")
        .property("boresight", field_getter<F, &F::boresight>, nullptr, "Unit mean line of sight.")
        .property("coverage_half_angle", field_getter<F, &F::coverage_half_angle>, nullptr,
                  "The sensor's reach about the boresight [rad].")
        .property("lane_half_angle", field_getter<F, &F::lane_half_angle>, nullptr,
                  "Half-angle enclosing every recorded line of sight [rad].")
        .property("observation_count", field_getter<F, &F::observation_count>, nullptr,
                  "Observations that contributed to the frame.")
        .def(method<"get_boresight_angle", get_boresight_angle>(
            {req("target_position")}, "Angle off boresight of a TEME position [rad]; inf when degenerate."))
        .def(method<"get_coverage", get_coverage>({req("target_position")},
                                                  "True when the position is within the reach."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_frame))
        .build();
}

// As with the frame, every report property has a null setter. get_coverage_margin combines two of
// them under the same borrow pattern that repr_report uses.
PyTypeObject* ClassBinding<TrackCoverageReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = TrackCoverageReport;
    return class_builder<R>("tarvelo.estimation.TrackCoverageReport",
                            "Whether and when a candidate passed through a tracklet's covered volume over the "
                            "arc's span (frame epochs and the intervals between them), how close it came to the "
                            "boresight and how many of the arc's measurements were taken meanwhile.")
        .property("tracklet_id", field_getter<R, &R::tracklet_id>, nullptr, "The arc tested.")
        .property("satellite_id", field_getter<R, &R::satellite_id>, nullptr, "The candidate.")
        .property("covered", field_getter<R, &R::covered>, nullptr, "Inside the volume at some tested instant.")
        .property("first_covered_epoch", field_getter<R, &R::first_covered_epoch>, nullptr,
                  "Earliest covered instant, or None.")
        .property("last_covered_epoch", field_getter<R, &R::last_covered_epoch>, nullptr,
                  "Latest covered instant, or None.")
        .property("minimum_boresight_angle", field_getter<R, &R::minimum_boresight_angle>, nullptr,
                  "Smallest angle off boresight [rad]; inf when no state was available.")
        .property("closest_epoch", field_getter<R, &R::closest_epoch>, nullptr, "Instant of that minimum, or None.")
        .property("coverage_half_angle_at_closest", field_getter<R, &R::coverage_half_angle_at_closest>, nullptr,
                  "The reach at the closest epoch [rad]; 0 without one.")
        .property("observations_while_covered", field_getter<R, &R::observations_while_covered>, nullptr,
                  "The arc's observations between the first and last covered epochs.")
        .def(method<"get_coverage_margin", get_coverage_margin>(
            {}, "minimum_boresight_angle - coverage_half_angle_at_closest [rad]: <= 0 when covered at closest."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_report))
        .build();
}

}  // namespace tarvelo::py
