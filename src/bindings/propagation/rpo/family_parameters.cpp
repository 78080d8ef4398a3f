// The relative-orbit family parameter classes and FamilyInsertion: validated on construction,
// changed by with_ copies, inserted in closed form under the interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/targeting_error.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianVector;
using propagation::ClohessyWiltshireModel;
using propagation::DriftParameters;
using propagation::FamilyInsertion;
using propagation::FMCParameters;
using propagation::NMCParameters;
using propagation::PerchParameters;
using text::plain;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Shared by every constructor and by co_elliptic. An error result raises ValueError carrying the
// error text. A success has its value moved out.
template <typename T>
T created(std::expected<T, std::string> result) {
    if (!result) raise(PyExc_ValueError, result.error());
    return *std::move(result);
}

// Backs the insert method of all four parameter classes. It copies the parameters out of self,
// passes only the model's mean motion and the epoch, and hands the result to targeting_value.
template <typename P>
FamilyInsertion insert(PyObject* self, ClohessyWiltshireModel model, ModifiedJulianDate epoch) {
    return targeting_value(copy_of<P>(self).insert(model.mean_motion, epoch));
}

// A read-only field.
template <typename T, auto Field>
TypeBuilder& read(TypeBuilder& builder, const char* name, const char* doc) {
    return builder.property(name, field_getter<T, Field>, nullptr, doc);
}

// The Python constructor takes only the in-track semi-major axis. The phases, cross-track terms,
// offset and revolutions can only be changed afterwards through the with_ methods.
NMCParameters make_nmc(double in_track_semi_major_axis) { return created(NMCParameters::create(in_track_semi_major_axis)); }
FMCParameters make_fmc(double range, double arc_span, double plane_angle, std::uint64_t leg_count) {
    return created(FMCParameters::create(range, arc_span, plane_angle, leg_count));
}
DriftParameters make_drift(double radial_offset, double cross_track_amplitude, double insertion_lead) {
    return created(DriftParameters::create(radial_offset, cross_track_amplitude, insertion_lead));
}
// Backs the static method co_elliptic, which takes no cross-track amplitude.
DriftParameters co_elliptic(double radial_offset, double insertion_lead) {
    return created(DriftParameters::co_elliptic(radial_offset, insertion_lead));
}
PerchParameters make_perch(double in_track_offset, Duration hold_duration) {
    return created(PerchParameters::create(in_track_offset, hold_duration));
}

// Only two fields are printed. Objects that differ in phase, centre offset or revolutions share a
// repr.
std::string nmc_repr(const NMCParameters& p) {
    return fmt::format("NMCParameters(in_track_semi_major_axis={}, cross_track_amplitude={})",
                       plain(p.in_track_semi_major_axis), plain(p.cross_track_amplitude));
}
// plane_angle is not printed.
std::string fmc_repr(const FMCParameters& p) {
    return fmt::format("FMCParameters(range={}, arc_span={}, leg_count={})", plain(p.range), plain(p.arc_span),
                       p.leg_count);
}
std::string drift_repr(const DriftParameters& p) {
    // cpa_range is computed by the parameters, not stored, so the repr shows a derived value
    // beside the stored radial_offset.
    return fmt::format("DriftParameters(radial_offset={}, cpa_range={})", plain(p.radial_offset), plain(p.cpa_range()));
}
std::string perch_repr(const PerchParameters& p) {
    // The hold is printed as seconds.
    return fmt::format("PerchParameters(in_track_offset={}, hold_duration={} s)", plain(p.in_track_offset),
                       plain(p.hold_duration.in_seconds()));
}
std::string insertion_repr(const FamilyInsertion& i) {
    // Shows the family and the segment count of its closed-form trajectory, not the geometry
    // itself.
    return fmt::format("FamilyInsertion(family={}, segments={})", to_string(i.family), i.trajectory.segment_count());
}

// Equality by every field, no hash, the text form as repr and str.
template <typename T, std::string (*Text)(const T&)>
PyTypeObject* finish(TypeBuilder& builder) {
    // Used by the four parameter classes, not by FamilyInsertion. build() must come last, after
    // every slot has been added.
    return builder.slot(Py_tp_richcompare, slot_fn(&value_compare<T>))
        .slot(Py_tp_hash, slot_fn(&PyObject_HashNotImplemented))
        .slot(Py_tp_repr, slot_fn(&value_text<T, Text>))
        .slot(Py_tp_str, slot_fn(&value_text<T, Text>))
        .build();
}

double radial_semi_minor(const NMCParameters& p) { return p.radial_semi_minor_axis(); }
double rc_separation(const NMCParameters& p) { return p.minimum_rc_separation(); }
bool reaches_r_bar(const NMCParameters& p) { return p.reaches_the_r_bar(); }
std::uint64_t vertex_count(const FMCParameters& p) { return p.vertex_count(); }
double cpa_range(const DriftParameters& p) { return p.cpa_range(); }
bool above(const DriftParameters& p) { return p.is_above_the_target(); }
bool co_elliptic_flag(const DriftParameters& p) { return p.is_co_elliptic(); }
bool crosses_v_bar(const DriftParameters& p) { return p.crosses_the_v_bar(); }
bool behind(const PerchParameters& p) { return p.is_behind(); }
propagation::RelativeOrbitFamily family_of(const FamilyInsertion& i) { return i.family; }
propagation::ClosedFormTrajectory trajectory_of(const FamilyInsertion& i) { return i.trajectory; }
elements::CartesianState insertion_state(const FamilyInsertion& i) { return i.insertion_state(); }

// Copies self, writes the one field through the member pointer and returns the copy, so the
// original Python object is unchanged. The value is written directly, without going through
// create.
template <typename P, auto Field>
P with_value(PyObject* self, double value) {
    P p = copy_of<P>(self);
    p.*Field = value;
    return p;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<NMCParameters>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = NMCParameters;
    // Kept as a named variable because read() takes the builder by reference and returns it, so
    // the registrations are split across statements.
    TypeBuilder builder = class_builder<P>(
        "tarvelo.propagation.NMCParameters",
        "A natural-motion circumnavigation: the drift-free 2x1 ellipse about the target (km, rad), with an optional "
        "cross-track oscillation and in-track centre offset. Immutable; with_ methods return changed copies.");
    builder.constructor<make_nmc>({req("in_track_semi_major_axis")})
        .def(method<"with_in_plane_phase", with_value<P, &P::in_plane_phase>>({req("in_plane_phase")},
                                                                             "A copy with the in-plane phase (rad)."))
        .def(method<"with_cross_track", [](PyObject* self, double amplitude, double phase) {
            P p = copy_of<P>(self);
            p.cross_track_amplitude = amplitude;
            p.cross_track_phase = phase;
            return p;
        }>({req("cross_track_amplitude"), req("cross_track_phase")}, "A copy with the cross-track amplitude and phase."))
        .def(method<"with_cross_track_in_quadrature", [](PyObject* self, double amplitude) {
            // Delegates to the parameters' own method, which picks the phase from the in-plane
            // phase.
            return copy_of<P>(self).with_cross_track_in_quadrature(amplitude);
        }>({req("cross_track_amplitude")}, "A copy with the amplitude a quarter period from the in-plane phase."))
        .def(method<"with_in_track_center_offset", with_value<P, &P::in_track_center_offset>>(
            {req("in_track_center_offset")}, "A copy with the in-track centre offset (km)."))
        .def(method<"with_revolutions", [](PyObject* self, double revolutions) {
            // The check on revolutions happens inside the C++ method, not in this binding.
            return copy_of<P>(self).with_revolutions(revolutions);
        }>({req("revolutions")}, "A copy flying that many relative periods; a value not finite and positive is ignored."))
        .def(method<"insert", insert<P>>({req("model"), req("epoch")}, "The insertion at epoch (FamilyInsertion)."));
    read<P, &P::in_track_semi_major_axis>(builder, "in_track_semi_major_axis", "a (km).");
    // Computed on every read from the stored semi-major axis.
    builder.property("radial_semi_minor_axis", derived_getter<P, radial_semi_minor>, nullptr, "a / 2 (km).");
    read<P, &P::in_plane_phase>(builder, "in_plane_phase", "phi (rad).");
    read<P, &P::cross_track_amplitude>(builder, "cross_track_amplitude", "b (km).");
    read<P, &P::cross_track_phase>(builder, "cross_track_phase", "psi (rad).");
    read<P, &P::in_track_center_offset>(builder, "in_track_center_offset", "y_c (km).");
    read<P, &P::revolutions>(builder, "revolutions", "Relative periods flown.");
    builder.property("minimum_rc_separation", derived_getter<P, rc_separation>, nullptr,
                     "Closest approach of the radial/cross-track trace to the v-bar (km).");
    builder.property("reaches_the_r_bar", derived_getter<P, reaches_r_bar>, nullptr, "abs(y_c) <= a.");
    return finish<P, nmc_repr>(builder);
}

PyTypeObject* ClassBinding<FMCParameters>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = FMCParameters;
    TypeBuilder builder = class_builder<P>(
        "tarvelo.propagation.FMCParameters",
        "A forced-motion circumnavigation: a constant-range arc flown as leg_count closed-form coasts with an "
        "impulse at every interior vertex (km, rad). Immutable; with_duration returns a changed copy.");
    // leg_count is read as an unsigned 64-bit integer, while the other three arguments are floats.
    builder.constructor<make_fmc>({req("range"), req("arc_span"), req("plane_angle"), req("leg_count")})
        .def(method<"with_duration", [](PyObject* self, Duration duration) {
            return copy_of<P>(self).with_duration(duration);
        }>({req("duration")}, "A copy traversing the arc in duration; a duration not positive is ignored."))
        .def(method<"get_duration", [](PyObject* self, ClohessyWiltshireModel model) {
            // Only the model's mean motion is passed, used when no duration has been set.
            return copy_of<P>(self).get_duration(model.mean_motion);
        }>({req("model")}, "The traversal time: the set duration, else arc_span / n."))
        .def(method<"get_vertices", [](PyObject* self) { return copy_of<P>(self).get_vertices(); }>(
            {}, "The leg_count + 1 vertices (km, RIC) in traversal order."))
        .def(method<"insert", insert<P>>({req("model"), req("epoch")}, "The insertion at epoch (FamilyInsertion)."));
    read<P, &P::range>(builder, "range", "Distance of every vertex from the target (km).");
    read<P, &P::arc_span>(builder, "arc_span", "Angle swept (rad).");
    read<P, &P::plane_angle>(builder, "plane_angle", "Orientation of the arc's plane (rad).");
    read<P, &P::leg_count>(builder, "leg_count", "Coast legs.");
    builder.property("vertex_count", derived_getter<P, vertex_count>, nullptr, "leg_count + 1.");
    return finish<P, fmc_repr>(builder);
}

PyTypeObject* ClassBinding<DriftParameters>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = DriftParameters;
    TypeBuilder builder = class_builder<P>(
        "tarvelo.propagation.DriftParameters",
        "An energy-mismatched pass at a radial offset (km): above the target it falls behind, so it starts ahead. "
        "Immutable; with_radial_oscillation returns a changed copy.");
    builder.constructor<make_drift>({req("radial_offset"), req("cross_track_amplitude"), req("insertion_lead")})
        .def(static_method<"co_elliptic", co_elliptic>({req("radial_offset"), req("insertion_lead")},
                                                       "A corridor without cross-track motion or oscillation."))
        .def(method<"with_radial_oscillation", [](PyObject* self, double s) {
            return copy_of<P>(self).with_radial_oscillation(s);
        }>({req("radial_oscillation")}, "A copy with the oscillation (km); a value not finite and >= 0 is ignored."))
        .def(method<"get_drift_rate", [](PyObject* self, ClohessyWiltshireModel model) {
            return copy_of<P>(self).get_drift_rate(model.mean_motion);
        }>({req("model")}, "-1.5 n radial_offset (km/s)."))
        .def(method<"get_time_to_closest_approach", [](PyObject* self, ClohessyWiltshireModel model) {
            return copy_of<P>(self).get_time_to_closest_approach(model.mean_motion);
        }>({req("model")}, "insertion_lead / |drift rate| (s)."))
        .def(method<"insert", insert<P>>({req("model"), req("epoch")}, "The insertion at epoch (FamilyInsertion)."));
    read<P, &P::radial_offset>(builder, "radial_offset", "km; positive passes above.");
    read<P, &P::cross_track_amplitude>(builder, "cross_track_amplitude", "km, zero at closest approach.");
    read<P, &P::insertion_lead>(builder, "insertion_lead", "In-track distance of the centre line at insertion (km).");
    read<P, &P::radial_oscillation>(builder, "radial_oscillation", "km.");
    // These four properties are computed from the stored fields each time they are read.
    builder.property("cpa_range", derived_getter<P, cpa_range>, nullptr, "Closest-approach distance (km).")
        .property("is_above_the_target", derived_getter<P, above>, nullptr, "radial_offset > 0.")
        .property("is_co_elliptic", derived_getter<P, co_elliptic_flag>, nullptr, "cross_track_amplitude == 0.")
        .property("crosses_the_v_bar", derived_getter<P, crosses_v_bar>, nullptr,
                  "The oscillation reaches the radial offset.");
    return finish<P, drift_repr>(builder);
}

PyTypeObject* ClassBinding<PerchParameters>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using P = PerchParameters;
    TypeBuilder builder = class_builder<P>("tarvelo.propagation.PerchParameters",
                                           "A hold on the v-bar at an in-track offset (km; positive ahead).");
    // The Python constructor takes the offset and a duration argument. Both pass through create,
    // and a rejected pair raises ValueError.
    builder.constructor<make_perch>({req("in_track_offset"), req("hold_duration")})
        .def(method<"insert", insert<P>>({req("model"), req("epoch")}, "The insertion at epoch (FamilyInsertion)."));
    read<P, &P::in_track_offset>(builder, "in_track_offset", "km.");
    read<P, &P::hold_duration>(builder, "hold_duration", "TimeSpan.");
    builder.property("is_behind", derived_getter<P, behind>, nullptr, "in_track_offset < 0.");
    return finish<P, perch_repr>(builder);
}

PyTypeObject* ClassBinding<FamilyInsertion>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using I = FamilyInsertion;
    // This builder registers no constructor and no richcompare slot, unlike the parameter classes.
    // Every property is derived and read-only.
    return class_builder<I>("tarvelo.propagation.FamilyInsertion",
                            "A solved family geometry: the closed-form trajectory that flies it and the state the "
                            "chaser must reach to enter it (RIC, static convention).")
        .property("family", derived_getter<I, family_of>, nullptr, "RelativeOrbitFamily.")
        .property("trajectory", derived_getter<I, trajectory_of>, nullptr, "ClosedFormTrajectory.")
        .property("insertion_state", derived_getter<I, insertion_state>, nullptr, "CartesianState at insertion.")
        .slot(Py_tp_repr, slot_fn(&value_text<I, insertion_repr>))
        .slot(Py_tp_str, slot_fn(&value_text<I, insertion_repr>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
