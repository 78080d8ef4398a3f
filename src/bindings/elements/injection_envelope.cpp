// InjectionEnvelopeConfig, InjectionSample and InjectionEnvelope: the sweep runs without the
// interpreter lock; the bands and columns are computed from the samples on every read.
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/bodies/launch_vehicle.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/launch_classes.hpp"
#include "bindings/elements/state_columns.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using events::InjectionEnvelope;
using events::InjectionEnvelopeConfig;
using events::InjectionSample;
using elements::KeplerianElements;

namespace TARVELO_FILE_LOCAL {
using Range = std::pair<double, double>;

// Equatorial Earth radius in km, subtracted from the apoapsis and periapsis radii below to turn
// them into altitudes above a sphere. For example, a = 7000 and e = 0.01 give an apoapsis radius
// of 7070 and an altitude of 691.863.
constexpr double EARTH_RADIUS = 6378.137;  // km

// The Python constructor takes no arguments and yields the default config. Every other setting is
// changed through the with_* methods, each of which returns a new copy.
InjectionEnvelopeConfig make_config() { return {}; }
// Copies the config out of self and replaces only the pair, so the Python object it was called on
// keeps its old range. Nothing here checks that min <= max; the config is checked by
// config.validate() when it reaches sweep.
InjectionEnvelopeConfig with_kick_angle_range(PyObject* self, double min, double max) {
    auto c = copy_of<InjectionEnvelopeConfig>(self);
    c.kick_angle_range = {min, max};
    return c;
}
// Same copy-and-replace pattern as with_kick_angle_range, here for the pair of energy (cutoff)
// fractions.
InjectionEnvelopeConfig with_energy_range(PyObject* self, double min, double max) {
    auto c = copy_of<InjectionEnvelopeConfig>(self);
    c.energy_range = {min, max};
    return c;
}

// Shows only the three swept grid coordinates, each formatted with text::plain; the state and
// elements are left out of the text.
std::string sample_text(const InjectionSample& s) {
    return fmt::format("InjectionSample(azimuth={}, kick={}, energy={})", text::plain(s.launch_azimuth),
                       text::plain(s.kick_angle), text::plain(s.energy_allocation));
}

// The liftoff state is built once here rather than per grid point.
InjectionEnvelope sweep(events::LaunchVehicle vehicle, bodies::LaunchSite site, time::ModifiedJulianDate epoch,
                        InjectionEnvelopeConfig config) {
    // The lambda runs with the interpreter lock released, so it touches only the by-value C++
    // copies of the arguments and no Python objects. It reports failure as an
    // InjectionEnvelopeError instead of throwing.
    auto result = without_gil([&]() -> std::expected<InjectionEnvelope, events::InjectionEnvelopeError> {
        using E = events::InjectionEnvelopeError;
        // An invalid config stops the call before anything is flown. The fault text from
        // validate() goes into the InvalidConfig error.
        if (auto fault = config.validate()) return std::unexpected(E{E::Kind::InvalidConfig, *fault});
        // The pad state depends only on site and epoch. Computing it once and passing it to
        // InjectionEnvelope::sweep lets every grid point share it.
        auto pad = events::AscentProfile::pad_state(site, epoch);
        // A pad failure becomes an Ascent-kind error: the message slot is left empty and the
        // ascent error itself is carried in the third slot.
        if (!pad) return std::unexpected(E{E::Kind::Ascent, {}, pad.error()});
        return InjectionEnvelope::sweep(vehicle, site, epoch, config, *pad);
    });
    // value_or_raise is outside without_gil. It either unwraps the envelope or turns the error
    // into a raised Python error.
    return value_or_raise(std::move(result));
}

// (min, max) of f over the samples, NaN skipped; (inf, -inf) when there is none.
template <typename F>
Range band(const InjectionEnvelope& e, F&& f) {
    // Starting at (+inf, -inf) lets the first usable value set both ends. With no samples, or only
    // NaN values, the result stays (inf, -inf), so min > max signals that there was no data.
    Range out{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto& s : e.samples) {
        const double x = f(s.elements);
        // NaN values are dropped before the comparison. For example, values 0.9, NaN and 0.5 give
        // (0.5, 0.9).
        if (std::isnan(x)) continue;
        out.first = std::min(out.first, x);
        out.second = std::max(out.second, x);
    }
    return out;
}
Range inclination_band(const InjectionEnvelope& e) { return band(e, [](const KeplerianElements& k) { return k.inclination; }); }
// This is a plain min/max with no wrap at 2*pi. Nodes of 0.1 and 6.2 rad give the band (0.1, 6.2),
// even though the two are only about 0.18 rad apart on the circle.
Range raan_band(const InjectionEnvelope& e) { return band(e, [](const KeplerianElements& k) { return k.ascending_node; }); }
Range apogee_range(const InjectionEnvelope& e) {
    // The apogee altitude is a(1 + e) minus EARTH_RADIUS.
    return band(e, [](const KeplerianElements& k) { return k.semi_major_axis * (1.0 + k.eccentricity) - EARTH_RADIUS; });
}
Range perigee_range(const InjectionEnvelope& e) {
    // The perigee altitude is a(1 - e) minus EARTH_RADIUS. For example, a = 6800 and e = 0.02 give
    // 6664 - 6378.137 = 285.863 km.
    return band(e, [](const KeplerianElements& k) { return k.semi_major_axis * (1.0 - k.eccentricity) - EARTH_RADIUS; });
}
double excluded_fraction(const InjectionEnvelope& e) {
    // Both counts are converted to double before dividing, so the result is a true fraction. For
    // example, 12 excluded out of 125 gives 0.096. A total of zero gives NaN (0/0) or infinity
    // under IEEE division.
    return static_cast<double>(e.excluded_count) / static_cast<double>(e.total_grid_points);
}

// Pick is a non-type template parameter, so each column<...> is its own function that fits
// derived_getter. Every read builds a fresh vector in sample order, one value per sample.
template <auto Pick>
std::vector<double> column(const InjectionEnvelope& e) {
    std::vector<double> out;
    out.reserve(e.samples.size());
    for (const auto& s : e.samples) out.push_back(Pick(s));
    return out;
}
// These accessors are the Pick arguments of column. Each reads one scalar from a sample or from
// its osculating elements.
double azimuth_of(const InjectionSample& s) { return s.launch_azimuth; }
double kick_of(const InjectionSample& s) { return s.kick_angle; }
double energy_of(const InjectionSample& s) { return s.energy_allocation; }
double a_of(const InjectionSample& s) { return s.elements.semi_major_axis; }
double e_of(const InjectionSample& s) { return s.elements.eccentricity; }
double i_of(const InjectionSample& s) { return s.elements.inclination; }
double node_of(const InjectionSample& s) { return s.elements.ascending_node; }
double periapsis_of(const InjectionSample& s) { return s.elements.argument_of_periapsis; }
double anomaly_of(const InjectionSample& s) { return s.elements.mean_anomaly; }

std::vector<double> positions(const InjectionEnvelope& e) {
    // The position is wrapped in an engaged optional so it fits the same vector_column call shape
    // as the velocity, which is passed through as stored.
    return vector_column(e.samples, [](const InjectionSample& s) { return std::optional(s.state.position); });
}
std::vector<double> velocities(const InjectionEnvelope& e) {
    return vector_column(e.samples, [](const InjectionSample& s) { return s.state.velocity; });
}
// These expose the raw counters through derived_getter, which is why total_grid_points and
// excluded_count are derived properties rather than field getters.
std::uint64_t total_points(const InjectionEnvelope& e) { return e.total_grid_points; }
std::uint64_t excluded(const InjectionEnvelope& e) { return e.excluded_count; }

// This function is used for both the sequence and the mapping length slots. len() therefore counts
// admissible samples, not grid points flown.
Py_ssize_t length(PyObject* self) {
    return static_cast<Py_ssize_t>(value_of<InjectionEnvelope>(self).samples.size());
}
// Shows the sample count and the excluded count; the total number of grid points is left out of
// the text.
std::string envelope_text(const InjectionEnvelope& e) {
    return fmt::format("InjectionEnvelope(samples={}, excluded={})", e.samples.size(), e.excluded_count);
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every Python-side change goes through a with_* method that returns a new config. All properties
// have a null setter, so an existing config object cannot be changed in place.
PyTypeObject* ClassBinding<InjectionEnvelopeConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = InjectionEnvelopeConfig;
    return class_builder<C>("tarvelo.elements.InjectionEnvelopeConfig",
                            "Extents and density of an injection-envelope sweep; checked by the sweep.")
        .constructor<make_config>({})
        .def(method<"with_priority", with_field<C, &C::priority>>({req("priority")}, "A copy with the grid density."))
        .def(method<"with_kick_trigger", with_field<C, &C::kick_trigger>>({req("trigger")},
                                                                           "A copy with the kick trigger."))
        .def(method<"with_kick_angle_range", with_kick_angle_range>({req("min"), req("max")},
                                                                     "A copy with the swept kick angles (rad)."))
        .def(method<"with_energy_range", with_energy_range>(
            {req("min"), req("max")}, "A copy with the swept cutoff fractions of the burn-to-depletion time."))
        .def(method<"with_perigee_altitude_floor", with_field<C, &C::perigee_altitude_floor>>(
            {req("floor_km")}, "A copy with the lowest admissible perigee altitude (km)."))
        .property("priority", field_getter<C, &C::priority>, nullptr, "Grid density: 3, 5 or 7 points per axis.")
        .property("kick_trigger", field_getter<C, &C::kick_trigger>, nullptr, "A copy of the kick trigger.")
        .property("kick_angle_range", field_getter<C, &C::kick_angle_range>, nullptr, "(min, max) kick (rad).")
        .property("energy_range", field_getter<C, &C::energy_range>, nullptr, "(min, max) energy allocation.")
        .property("perigee_altitude_floor", field_getter<C, &C::perigee_altitude_floor>, nullptr,
                  "Lowest admissible perigee altitude (km).")
        .identity_hash()
        .build();
}

// No constructor is registered, so samples are only obtained from an envelope's samples property.
// All five fields are read-only.
PyTypeObject* ClassBinding<InjectionSample>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = InjectionSample;
    return class_builder<S>("tarvelo.elements.InjectionSample", "One admissible grid point of an injection sweep.")
        .property("launch_azimuth", field_getter<S, &S::launch_azimuth>, nullptr, "Launch azimuth (rad).")
        .property("kick_angle", field_getter<S, &S::kick_angle>, nullptr, "Kick angle (rad).")
        .property("energy_allocation", field_getter<S, &S::energy_allocation>, nullptr,
                  "Cutoff as a fraction of the burn-to-depletion time.")
        .property("state", field_getter<S, &S::state>, nullptr, "The injection state (TEME).")
        .property("elements", field_getter<S, &S::elements>, nullptr, "Osculating elements of the injection state.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<S, sample_text>))
        .identity_hash()
        .build();
}

// Only the stored fields (epoch, config, samples) are field getters. The bands, fraction and
// columns are recomputed from samples by the helpers above on every access.
PyTypeObject* ClassBinding<InjectionEnvelope>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using E = InjectionEnvelope;
    return class_builder<E>("tarvelo.elements.InjectionEnvelope",
                            "The insertion orbits reachable from a site at one launch epoch.")
        .def(static_method<"sweep", sweep>({req("vehicle"), req("site"), req("launch_epoch"), req("config")},
                                           "Flies the azimuth x kick x energy grid and keeps the closed orbits "
                                           "above the perigee floor."))
        .property("launch_epoch", field_getter<E, &E::launch_epoch>, nullptr, "Liftoff epoch of every grid point.")
        .property("config", field_getter<E, &E::config>, nullptr, "The configuration swept.")
        .property("samples", field_getter<E, &E::samples>, nullptr, "Admissible samples in grid order.")
        .property("total_grid_points", derived_getter<E, total_points>, nullptr, "Grid points flown.")
        .property("excluded_count", derived_getter<E, excluded>, nullptr, "Suborbital or non-elliptic points.")
        .property("excluded_fraction", derived_getter<E, excluded_fraction>, nullptr,
                  "excluded_count / total_grid_points.")
        .property("inclination_band", derived_getter<E, inclination_band>, nullptr, "(min, max) inclination (rad).")
        .property("raan_band", derived_getter<E, raan_band>, nullptr, "(min, max) ascending node (rad), no wrap.")
        .property("apogee_range", derived_getter<E, apogee_range>, nullptr, "(min, max) apogee altitude (km).")
        .property("perigee_range", derived_getter<E, perigee_range>, nullptr, "(min, max) perigee altitude (km).")
        .property("launch_azimuths", derived_getter<E, column<azimuth_of>>, nullptr, "One per sample (rad).")
        .property("kick_angles", derived_getter<E, column<kick_of>>, nullptr, "One per sample (rad).")
        .property("energy_allocations", derived_getter<E, column<energy_of>>, nullptr, "One per sample.")
        .property("semi_major_axes", derived_getter<E, column<a_of>>, nullptr, "One per sample (km).")
        .property("eccentricities", derived_getter<E, column<e_of>>, nullptr, "One per sample.")
        .property("inclinations", derived_getter<E, column<i_of>>, nullptr, "One per sample (rad).")
        .property("ascending_nodes", derived_getter<E, column<node_of>>, nullptr, "One per sample (rad).")
        .property("arguments_of_periapsis", derived_getter<E, column<periapsis_of>>, nullptr, "One per sample (rad).")
        .property("mean_anomalies", derived_getter<E, column<anomaly_of>>, nullptr, "One per sample (rad).")
        .property("positions", derived_getter<E, positions>, nullptr, "Flattened injection positions (km).")
        .property("velocities", derived_getter<E, velocities>, nullptr, "Flattened injection velocities (km/s).")
        .slot(Py_sq_length, reinterpret_cast<void*>(&length))
        .slot(Py_mp_length, reinterpret_cast<void*>(&length))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<E, envelope_text>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
