// Observation: one measurement of one object by one sensor. Getters return copies; the
// evaluation methods release the interpreter lock around the core work.
#include "bindings/bodies/constellation.hpp"
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/bodies/sensor_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/observation_readers.hpp"
#include "bindings/time/time_classes.hpp"
#include "bodies/satellite/observation_residuals.hpp"
#include "estimation/observation_associations.hpp"

namespace tarvelo::py {
namespace {

using bodies::Observation;

namespace TARVELO_FILE_LOCAL {

// Both converted arguments are moved into Observation::make. The id, tags, payload, magnitude and
// radar cross section are not constructor arguments and are changed afterwards through setters or
// the with_ copies.
Observation create(bodies::Sensor sensor, elements::TopocentricState topocentric_state) {
    return Observation::make(std::move(sensor), std::move(topocentric_state));
}

// Derived from topocentric_state on each read, not stored, so it cannot disagree with that state.
time::ModifiedJulianDate epoch(const Observation& o) { return o.topocentric_state.epoch; }
// Gives None both when there is no payload and when the payload has no TDOA; only
// signal_measurement tells the two cases apart. fdoa below works the same way.
std::optional<double> tdoa(const Observation& o) {
    return o.signal_measurement ? o.signal_measurement->tdoa : std::nullopt;
}
std::optional<double> fdoa(const Observation& o) {
    return o.signal_measurement ? o.signal_measurement->fdoa : std::nullopt;
}
// Computed by the core on each read from the measured angles, or None when it cannot be formed.
std::optional<double> phase_angle(const Observation& o) { return o.phase_angle(); }

// The satellite arrives as its own converted value and the observation is copied, so the residual
// is computed without the GIL on values Python code cannot reach.
std::expected<bodies::ObservationResidual, std::string> get_residual(PyObject* self, bodies::Satellite sat) {
    const Observation observation = copy_of<Observation>(self);
    return without_gil([&] { return bodies::get_residual(sat, observation); });
}

std::expected<std::vector<bodies::ObservationAssociation>, std::string> get_associations(PyObject* self,
                                                                                         const Args& a) {
    // The is_instance test plus a discarded get makes a non-Constellation argument raise the
    // converter's TypeError naming sats before any borrow is taken; the borrow and value_of calls
    // below assume the type.
    PyObject* sats = a[0];
    if (!is_instance<bodies::Constellation>(sats)) (void)a.get<bodies::Constellation>(0);  // the TypeError naming `sats`
    // Both objects are read through references rather than copied, so a large constellation is not
    // duplicated. The shared borrows stay alive until the function returns, which covers the whole
    // GIL-free association search.
    SharedBorrow observation_borrow(borrow_of<Observation>(self));
    SharedBorrow constellation_borrow(borrow_of<bodies::Constellation>(sats));
    // These references are valid only while the two borrows above are alive.
    const Observation& observation = value_of<Observation>(self);
    const bodies::Constellation& constellation = value_of<bodies::Constellation>(sats);
    return without_gil([&] { return estimation::get_associations(observation, constellation); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<Observation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using O = Observation;
    // Kept in a variable rather than one chain because extra methods are added in the loop below
    // before build. sensor, topocentric_state and signal_measurement are read-only and return
    // copies, and the with_ methods return modified copies.
    auto builder = class_builder<O>(
               "tarvelo.estimation.Observation",
               "A Sensor paired with a TopocentricState holding the epoch, the observer and any subset of right "
               "ascension, declination, range, range rate and angle rates; an optional SignalMeasurement carries "
               "TDOA/FDOA for bistatic and passive-RF geometries; optional tags separate the truth association "
               "of the observed object (observed_satellite_id) from the object upstream metadata expected "
               "(expected_satellite_id); optional visual magnitude and radar cross section. The four angular "
               "channels are predicted from the target's one-way light-time-retarded position unless "
               "light_time_correction is turned off.")
        .constructor<create>({req("sensor"), req("topocentric_state")})
        .property("id", field_getter<O, &O::id>, field_setter<O, &O::id, "value">, "Identifier.")
        .property("sensor", field_getter<O, &O::sensor>, nullptr, "The sensor (a copy).")
        .property("topocentric_state", field_getter<O, &O::topocentric_state>, nullptr,
                  "The topocentric state (a copy).")
        .property("epoch", derived_getter<O, epoch>, nullptr, "The topocentric state's epoch.")
        .property("light_time_correction", field_getter<O, &O::light_time_correction>,
                  field_setter<O, &O::light_time_correction, "value">,
                  "Whether the angular channels are predicted from the light-time-retarded target.")
        .property("observed_satellite_id", field_getter<O, &O::observed_satellite_id>,
                  field_setter<O, &O::observed_satellite_id, "value">,
                  "Truth-association tag of the observed object, or None.")
        .property("expected_satellite_id", field_getter<O, &O::expected_satellite_id>,
                  field_setter<O, &O::expected_satellite_id, "value">,
                  "Object identifier expected by upstream metadata, or None.")
        .property("signal_measurement", field_getter<O, &O::signal_measurement>, nullptr,
                  "The bistatic or RF payload (a copy), or None.")
        .property("tdoa", derived_getter<O, tdoa>, nullptr, "The payload's TDOA (s), or None.")
        .property("fdoa", derived_getter<O, fdoa>, nullptr, "The payload's FDOA (Hz), or None.")
        .property("visual_magnitude", field_getter<O, &O::visual_magnitude>,
                  field_setter<O, &O::visual_magnitude, "value">, "Measured visual magnitude, or None.")
        .property("radar_cross_section", field_getter<O, &O::radar_cross_section>,
                  field_setter<O, &O::radar_cross_section, "value">, "Measured radar cross section (m^2), or None.")
        .property("phase_angle", derived_getter<O, phase_angle>, nullptr,
                  "Signed Sun-target-observer angle (rad) from the measured angles, or None.")
        .def(method<"with_signal_measurement", with_field<O, &O::signal_measurement>>(
            {req("signal_measurement")}, "A copy carrying this payload (None removes it)."))
        .def(method<"with_visual_magnitude", with_field<O, &O::visual_magnitude>>(
            {req("vismag")}, "A copy with this visual magnitude (None clears it)."))
        .def(method<"with_light_time_correction", with_field<O, &O::light_time_correction>>(
            {req("enabled")}, "A copy with light-time correction of the angular channels on or off."))
        .def(method<"get_residual", get_residual>(
            {req("sat")}, "The residual of this observation against the satellite's state at its epoch (TEME)."))
        .def(method<"get_associations", get_associations>(
            {req("sats")}, "The associations of this observation with the members of a Constellation that pass "
                           "the association tiers, strongest first."));
    // Each reader from norva_observation_readers is added as a raw method definition after the
    // typed methods; build must come after this loop so they are part of the class.
    for (const PyMethodDef& reader : norva_observation_readers()) builder.def(reader);
    return builder.build();
}

}  // namespace tarvelo::py
