// RPONavigationSigmas, RPODispersion, RPORequirement, RPOGateMargin, RPOSuccess and
// RPOSuccessModel, under the interpreter lock.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting/targeting_classes.hpp"
#include "bindings/propagation/targeting/value_slots.hpp"
#include "bindings/time/duration_arg.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using elements::CartesianVector;
using propagation::RPODispersion;
using propagation::RPOGateMargin;
using propagation::RPONavigationSigmas;
using propagation::RPORequirement;
using propagation::RPOSuccess;
using propagation::RPOSuccessModel;
using text::plain;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {
using Rows = std::vector<std::vector<double>>;

// Python's spelling of booleans, used in the repr texts of this file.
const char* flag(bool value) { return value ? "True" : "False"; }

// Builds an N-by-N list of rows from anything callable as m(i, j); this is how matrices reach
// Python as nested float lists. For example, N = 3 gives three rows of three.
template <int N, typename M>
Rows rows_of(const M& m) {
    Rows out(N, std::vector<double>(N));
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) out[i][j] = m(i, j);
    return out;
}
// Reads a flat array in row-major order: entry (i, j) is at N*i + j, so for N = 6 entry (1, 2) is
// element 8.
template <int N>
Rows rows_of_flat(const std::array<double, N * N>& m) {
    return rows_of<N>([&](int i, int j) { return m[N * i + j]; });
}

// --- RPONavigationSigmas ---
std::expected<RPONavigationSigmas, std::string> make_sigmas(double radial, double in_track, double cross_track) {
    // Validation of the three sigmas lives in RPONavigationSigmas::create, whose error string is
    // returned through the expected.
    return RPONavigationSigmas::create(radial, in_track, cross_track);
}
// Same validating path as the constructor, with one sigma used for all three axes.
std::expected<RPONavigationSigmas, std::string> isotropic(double sigma) { return RPONavigationSigmas::isotropic(sigma); }
double radial(const RPONavigationSigmas& s) { return s.radial; }
double in_track(const RPONavigationSigmas& s) { return s.in_track; }
double cross_track(const RPONavigationSigmas& s) { return s.cross_track; }
// The three squared sigmas, as a std::array of three doubles.
std::array<double, 3> variances(const RPONavigationSigmas& s) { return s.variances(); }
bool is_exact(const RPONavigationSigmas& s) { return s.is_exact(); }
std::string sigmas_repr(const RPONavigationSigmas& s) {
    return fmt::format("RPONavigationSigmas(radial={}, in_track={}, cross_track={})", plain(s.radial),
                       plain(s.in_track), plain(s.cross_track));
}
// Feeds the three sigmas to the field hash in the order radial, in-track, cross-track.
void sigmas_hash(FieldHash& h, const RPONavigationSigmas& s) { h.number(s.radial).number(s.in_track).number(s.cross_track); }

// --- RPODispersion ---
RPODispersion make_dispersion(std::optional<RPONavigationSigmas> navigation_sigmas, double execution_fraction) {
    // Both values go straight to RPODispersion's brace initialiser; a Python None for the sigmas
    // becomes an empty optional.
    return {navigation_sigmas, execution_fraction};
}
// Copies only the sigmas and the execution-error fraction out of the profile, which is taken by
// value.
RPODispersion from_profile(propagation::RPOProfile profile) {
    return {profile.navigation_sigmas, profile.execution_error_fraction};
}
std::optional<RPONavigationSigmas> dispersion_sigmas(const RPODispersion& d) { return d.navigation_sigmas(); }
double execution_fraction(const RPODispersion& d) { return d.execution_fraction(); }
bool deterministic(const RPODispersion& d) { return d.is_deterministic(); }
// The 36 flat entries of the initial covariance become six rows of six through rows_of_flat<6>.
Rows initial_covariance(PyObject* self) {
    return rows_of_flat<6>(copy_of<RPODispersion>(self).get_initial_covariance());
}
// delta_v_magnitude is passed straight through, and the 9 flat entries become three rows of three.
Rows burn_covariance(PyObject* self, double delta_v_magnitude) {
    return rows_of_flat<3>(copy_of<RPODispersion>(self).get_burn_covariance(delta_v_magnitude));
}
std::string dispersion_repr(const RPODispersion& d) {
    return fmt::format("RPODispersion(execution_fraction={}, deterministic={})", plain(d.execution_fraction()),
                       flag(d.is_deterministic()));
}

// --- RPORequirement ---
RPORequirement condition_window(propagation::RPOWindow window, propagation::RPOConstraints constraints,
                                std::string label) {
    // The label is moved into the requirement. The span and the required duration come from the
    // window and the gate set, per the docstrings below.
    return RPORequirement::condition_window(window, constraints, std::move(label));
}
// The waypoint visit supplies span, waypoint and dwell; the label is moved in.
RPORequirement visit(propagation::WaypointVisit visit, std::string label) {
    return RPORequirement::visit(visit, std::move(label));
}
// Plain field reads for derived_getter; the label and the waypoint are returned as copies.
std::string label(const RPORequirement& r) { return r.label; }
ModifiedJulianDate requirement_start(const RPORequirement& r) { return r.start_epoch; }
ModifiedJulianDate requirement_end(const RPORequirement& r) { return r.end_epoch; }
TimeSpan required_duration(const RPORequirement& r) { return r.required_duration; }
std::optional<propagation::InspectionWaypoint> requirement_waypoint(const RPORequirement& r) { return r.waypoint; }
// Shows only the label and the required duration, the latter in seconds.
std::string requirement_repr(const RPORequirement& r) {
    return fmt::format("RPORequirement(label='{}', required_duration={} s)", r.label,
                       plain(r.required_duration.in_seconds()));
}

// --- RPOGateMargin and RPOSuccess ---
std::string gate(const RPOGateMargin& m) { return m.gate; }
// Plain field reads for the RPOGateMargin properties registered below.
std::string gate_requirement(const RPOGateMargin& m) { return m.requirement; }
ModifiedJulianDate gate_epoch(const RPOGateMargin& m) { return m.epoch; }
double gate_margin(const RPOGateMargin& m) { return m.margin; }
double gate_sigma(const RPOGateMargin& m) { return m.sigma; }
double gate_z(const RPOGateMargin& m) { return m.z_score; }
double gate_probability(const RPOGateMargin& m) { return m.probability; }
// Shows the gate name, z-score and probability only.
std::string gate_repr(const RPOGateMargin& m) {
    return fmt::format("RPOGateMargin(gate='{}', z_score={}, probability={})", m.gate, plain(m.z_score),
                       plain(m.probability));
}
// Equality looks only at the probability and the gate list. Exact floating comparison means a NaN
// probability never compares equal, even to itself.
bool success_equal(const RPOSuccess& a, const RPOSuccess& b) { return a.probability == b.probability && a.gates == b.gates; }
double success_probability(const RPOSuccess& s) { return s.probability; }
// Returns the gate list by value, so changing the Python list leaves the RPOSuccess untouched.
std::vector<RPOGateMargin> success_gates(const RPOSuccess& s) { return s.gates; }
// binding_gate is computed by RPOSuccess; the property doc below calls it the first of gates.
std::optional<RPOGateMargin> binding_gate(const RPOSuccess& s) { return s.binding_gate(); }
std::string success_repr(const RPOSuccess& s) {
    return fmt::format("RPOSuccess(probability={}, gates={})", plain(s.probability), s.gates.size());
}

// --- RPOSuccessModel ---
RPOSuccessModel make_model(propagation::ClohessyWiltshireModel model, EphemerisHandle chief, RPODispersion dispersion,
                           ModifiedJulianDate reference_epoch, Duration step) {
    // Only the Clohessy-Wiltshire model's mean motion and the ephemeris handle's table are kept;
    // the rest of either object is not carried.
    return {model.mean_motion, chief.table, dispersion, reference_epoch, step};
}
RPODispersion model_dispersion(const RPOSuccessModel& m) { return m.dispersion(); }
ModifiedJulianDate model_reference(const RPOSuccessModel& m) { return m.reference_epoch(); }
// Pairs burn epochs with delta-vs by index into RelativeBurn values and attaches them to a copy of
// the model.
RPOSuccessModel with_burns(PyObject* self, std::vector<ModifiedJulianDate> burn_epochs,
                           std::vector<CartesianVector> delta_vs) {
    // Mismatched lengths raise a ValueError naming both counts before any burn is built. For
    // example, two epochs and three delta-vs give "burn_epochs has 2 entries and delta_vs has 3".
    if (burn_epochs.size() != delta_vs.size())
        raise(PyExc_ValueError,
              fmt::format("burn_epochs has {} entries and delta_vs has {}", burn_epochs.size(), delta_vs.size()));
    std::vector<propagation::RelativeBurn> burns;
    // Reserving up front avoids reallocation while one burn per epoch is appended.
    burns.reserve(burn_epochs.size());
    for (std::size_t i = 0; i < burn_epochs.size(); ++i) burns.emplace_back(burn_epochs[i], delta_vs[i]);
    // self is copied, so the original model keeps its burns. Ordering of the burns is left to
    // with_burns.
    return copy_of<RPOSuccessModel>(self).with_burns(std::move(burns));
}
Rows covariance_at(PyObject* self, ModifiedJulianDate epoch) {
    // A shared borrow lets the model be read in place instead of copied, and is held while
    // covariance_at runs.
    SharedBorrow borrowed(borrow_of<RPOSuccessModel>(self));
    const auto covariance = value_of<RPOSuccessModel>(self).covariance_at(epoch);
    // A failed covariance becomes a ValueError carrying the model's own message.
    if (!covariance) raise(PyExc_ValueError, covariance.error());
    // The 6x6 result is read through m(i, j) into six rows of six.
    return rows_of<6>(*covariance);
}
std::optional<propagation::RPOWindow> placement(PyObject* self, TrajectoryArg trajectory,
                                                propagation::RPOConstraints constraints, RPORequirement requirement) {
    // The shared borrow spans the whole trajectory callback, because get_placement reads the model
    // in place inside it.
    SharedBorrow borrowed(borrow_of<RPOSuccessModel>(self));
    // TrajectoryArg::with hands the lambda a const RelativeTrajectory and returns the lambda's
    // result.
    return trajectory.with([&](const propagation::RelativeTrajectory& t) {
        return value_of<RPOSuccessModel>(self).get_placement(t, constraints, requirement);
    });
}
RPOSuccess evaluate(PyObject* self, TrajectoryArg trajectory, propagation::RPOConstraints constraints,
                    std::vector<RPORequirement> requirements) {
    // Same borrow pattern as get_placement: the model is read in place for the whole evaluation.
    SharedBorrow borrowed(borrow_of<RPOSuccessModel>(self));
    return trajectory.with([&](const propagation::RelativeTrajectory& t) {
        return value_of<RPOSuccessModel>(self).evaluate(t, constraints, requirements);
    });
}
// Shows the number of burns and whether the dispersion is deterministic.
std::string model_repr(const RPOSuccessModel& m) {
    return fmt::format("RPOSuccessModel(burns={}, deterministic={})", m.burns().size(),
                       flag(m.dispersion().is_deterministic()));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<RPONavigationSigmas>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = RPONavigationSigmas;
    TypeBuilder builder = class_builder<S>(
        "tarvelo.propagation.RPONavigationSigmas",
        "One-sigma uncertainty of the chaser's position relative to the target at plan start, per RIC axis (km).");
    // Both the constructor and isotropic go through RPONavigationSigmas' validating factories. The
    // properties are read-only.
    builder.constructor<make_sigmas>({req("radial"), req("in_track"), req("cross_track")})
        .def(static_method<"isotropic", isotropic>({req("sigma")}, "The same sigma on all three axes."))
        .property("radial", derived_getter<S, radial>, nullptr, "Km.")
        .property("in_track", derived_getter<S, in_track>, nullptr, "Km.")
        .property("cross_track", derived_getter<S, cross_track>, nullptr, "Km.")
        .property("variances", derived_getter<S, variances>, nullptr, "The squared sigmas (km^2).")
        .property("is_exact", derived_getter<S, is_exact>, nullptr, "All three sigmas are zero.");
    // Equality is by value and the hash comes from sigmas_hash, so sigmas can be used in sets and
    // as dict keys.
    return builder.slot(Py_tp_richcompare, slot_fn(&value_compare<S>))
        .slot(Py_tp_hash, slot_fn(&value_hash<S, sigmas_hash>))
        .slot(Py_tp_repr, slot_fn(&value_text<S, sigmas_repr>))
        .build();
}

PyTypeObject* ClassBinding<RPODispersion>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using D = RPODispersion;
    TypeBuilder builder = class_builder<D>(
        "tarvelo.propagation.RPODispersion",
        "The dispersion sources of a plan: optional navigation sigmas at plan start and the fraction of each "
        "commanded delta-v delivered wrongly (isotropic, independent between burns).");
    // navigation_sigmas is a required argument but may be None.
    builder.constructor<make_dispersion>({req("navigation_sigmas"), req("execution_fraction")})
        .def(static_method<"from_profile", from_profile>({req("profile")},
                                                         "The profile's sigmas and execution-error fraction."))
        .property("navigation_sigmas", derived_getter<D, dispersion_sigmas>, nullptr, "RPONavigationSigmas or None.")
        .property("execution_fraction", derived_getter<D, execution_fraction>, nullptr, "Finite, at least 0.")
        .property("is_deterministic", derived_getter<D, deterministic>, nullptr, "Nothing disperses.")
        .def(method<"get_initial_covariance", initial_covariance>(
            {}, "The 6x6 relative covariance at the reference epoch (static RIC, km^2), six rows of six floats."))
        .def(method<"get_burn_covariance", burn_covariance>(
            {req("delta_v_magnitude")}, "One burn's 3x3 execution covariance (km^2/s^2), three rows of three."));
    // value_slots adds the shared value-type slots, with dispersion_repr as the text.
    return value_slots<D, dispersion_repr>(builder).build();
}

PyTypeObject* ClassBinding<RPORequirement>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = RPORequirement;
    TypeBuilder builder = class_builder<R>(
        "tarvelo.propagation.RPORequirement",
        "One requirement of an effect: a nominal span that must hold for a required duration, with a waypoint "
        "whose sphere is one more gate for a visit.");
    // No constructor is registered, so requirements are made only through these two static
    // factories.
    builder
        .def(static_method<"condition_window", condition_window>(
            {req("window"), req("constraints"), req("label")},
            "The window's span; the gate set's minimum_duration is the required duration."))
        .def(static_method<"visit", visit>({req("visit"), req("label")},
                                           "The visit's span; the waypoint's dwell is the required duration."))
        .property("label", derived_getter<R, label>, nullptr, "Carried onto every gate margin.")
        .property("start_epoch", derived_getter<R, requirement_start>, nullptr, "Start of the nominal span.")
        .property("end_epoch", derived_getter<R, requirement_end>, nullptr, "End of the nominal span.")
        .property("required_duration", derived_getter<R, required_duration>, nullptr,
                  "How much of the span must survive dispersion.")
        .property("waypoint", derived_getter<R, requirement_waypoint>, nullptr, "InspectionWaypoint or None.");
    return value_slots<R, requirement_repr>(builder).build();
}

PyTypeObject* ClassBinding<RPOGateMargin>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using G = RPOGateMargin;
    TypeBuilder builder = class_builder<G>(
        "tarvelo.propagation.RPOGateMargin",
        "One gate's worst standing inside one requirement's placement: the nominal margin, its sigma under "
        "dispersion, the z-score and the probability that this gate alone holds.");
    // No constructor and no setters are registered, so Python cannot build or change a gate margin
    // directly.
    builder.property("gate", derived_getter<G, gate>, nullptr, "The gate's name.")
        .property("requirement", derived_getter<G, gate_requirement>, nullptr, "The requirement's label.")
        .property("epoch", derived_getter<G, gate_epoch>, nullptr, "The binding epoch (least z-score).")
        .property("margin", derived_getter<G, gate_margin>, nullptr, "Nominal signed margin (the gate's unit).")
        .property("sigma", derived_getter<G, gate_sigma>, nullptr, "One sigma of the margin, at least 0.")
        .property("z_score", derived_getter<G, gate_z>, nullptr, "margin / sigma; +-inf when sigma is 0.")
        .property("probability", derived_getter<G, gate_probability>, nullptr, "Phi(z_score).");
    return value_slots<G, gate_repr>(builder).build();
}

PyTypeObject* ClassBinding<RPOSuccess>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = RPOSuccess;
    TypeBuilder builder = class_builder<S>("tarvelo.propagation.RPOSuccess",
                                           "The composed success probability of an effect and its gate margins, "
                                           "ascending by z-score.");
    // Read-only properties; gates keeps its ascending z-score order, and binding_gate is its first
    // entry.
    builder.property("probability", derived_getter<S, success_probability>, nullptr, "0..1.")
        .property("gates", derived_getter<S, success_gates>, nullptr, "RPOGateMargin list, ascending by z-score.")
        .property("binding_gate", derived_getter<S, binding_gate>, nullptr, "The first of gates, or None.");
    // Equality uses success_equal, which ignores everything but probability and gates; hashing is
    // disabled.
    return builder.slot(Py_tp_richcompare, slot_fn(&value_compare<S, success_equal>))
        .slot(Py_tp_hash, slot_fn(&PyObject_HashNotImplemented))
        .slot(Py_tp_repr, slot_fn(&value_text<S, success_repr>))
        .build();
}

PyTypeObject* ClassBinding<RPOSuccessModel>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using M = RPOSuccessModel;
    // The model is hashed by identity, and no equality slot is set here.
    return class_builder<M>(
               "tarvelo.propagation.RPOSuccessModel",
               "The success model of one plan: navigation and execution dispersion walked through the "
               "Clohessy-Wiltshire dynamics, requirements sampled at the step and scored gate by gate.")
        .constructor<make_model>({req("model"), req("chief"), req("dispersion"), req("reference_epoch"), req("step")})
        .property("dispersion", derived_getter<M, model_dispersion>, nullptr, "The RPODispersion.")
        .property("reference_epoch", derived_getter<M, model_reference>, nullptr,
                  "Where the initial covariance is stated.")
        .def(method<"with_burns", with_burns>({req("burn_epochs"), req("delta_vs")},
                                              "A copy carrying these burns (km/s, RIC), in any order."))
        .def(method<"get_covariance_at", covariance_at>(
            {req("epoch")}, "The 6x6 relative covariance at epoch (static RIC), six rows of six floats; ValueError "
                            "naming the epoch's time system when it cannot be related to the model's epochs."))
        .def(method<"get_placement", placement>({req("trajectory"), req("constraints"), req("requirement")},
                                                "The committed sub-window of the required duration, or None."))
        .def(method<"evaluate", evaluate>({req("trajectory"), req("constraints"), req("requirements")},
                                          "The RPOSuccess of these requirements under the gate set."))
        .slot(Py_tp_repr, slot_fn(&value_text<M, model_repr>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
