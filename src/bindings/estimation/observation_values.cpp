// Covariance, SignalMeasurement, ObservationResidual, ObservationAssociation and
// AssociationConfig: value records built, read and (for AssociationConfig) assigned field by field.
#include <array>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using bodies::ObservationAssociation;
using bodies::ObservationResidual;
using bodies::SignalMeasurement;
using config::AssociationConfig;
using estimation::Covariance;

namespace TARVELO_FILE_LOCAL {

// Both arguments may be omitted or None. sigmas then becomes an empty vector and the type falls
// back to Relative, so Covariance() holds no sigmas.
Covariance create_covariance(std::optional<std::vector<double>> sigmas,
                             std::optional<elements::CovarianceType> covariance_type) {
    return Covariance{sigmas.value_or(std::vector<double>{}),
                      covariance_type.value_or(elements::CovarianceType::Relative)};
}

// The second sensor state is taken by value and moved in. The three optional channels pass through
// as given, with None staying empty.
SignalMeasurement create_signal(elements::CartesianState second_origin_state, std::optional<double> tdoa,
                                std::optional<double> fdoa, std::optional<double> transmission_frequency) {
    return SignalMeasurement{std::move(second_origin_state), tdoa, fdoa, transmission_frequency};
}

// Sets only epoch, cross_line_of_sight and the ten offset and velocity values. cross_line_of_sight
// is a required argument even though its type allows it to hold no value.
ObservationResidual create_residual(time::ModifiedJulianDate epoch, std::optional<double> cross_line_of_sight,
                                    double time, double radial, double in_track, double cross_track, double velocity,
                                    double radial_velocity, double in_track_velocity, double cross_track_velocity,
                                    double beta, double height) {
    // The per-channel deltas, right_ascension through angular_rate, are not parameters. They keep
    // whatever the default initialization of r gives them, so a residual built from Python carries
    // only the values assigned below.
    ObservationResidual r;
    r.epoch = epoch;
    r.cross_line_of_sight = cross_line_of_sight;
    r.time = time;
    r.radial = radial;
    r.in_track = in_track;
    r.cross_track = cross_track;
    r.velocity = velocity;
    r.radial_velocity = radial_velocity;
    r.in_track_velocity = in_track_velocity;
    r.cross_track_velocity = cross_track_velocity;
    r.beta = beta;
    r.height = height;
    return r;
}

ObservationAssociation create_association(std::string observation_id, std::string satellite_id,
                                          ObservationResidual residual, bodies::AssociationConfidence confidence) {
    // The aggregate is filled positionally with residual first, which differs from the argument
    // order. The braced list has to follow the member declaration order of ObservationAssociation,
    // or values land in the wrong fields.
    return ObservationAssociation{std::move(residual), std::move(observation_id), std::move(satellite_id), confidence};
}

// Each array is one observable's (high, medium, low) triple, spread positionally into twelve
// members. For example, range = (1, 5, 20) gives high_range 1, medium_range 5 and low_range 20.
// This braced order relies on the struct declaring its members in exactly this sequence: range,
// range rate, angle rate, then FDOA.
AssociationConfig create_config(std::array<double, 3> range, std::array<double, 3> range_rate,
                                std::array<double, 3> angle_rate, std::array<double, 3> fdoa) {
    return AssociationConfig{range[0],      range[1],      range[2],      range_rate[0], range_rate[1], range_rate[2],
                             angle_rate[0], angle_rate[1], angle_rate[2], fdoa[0],       fdoa[1],       fdoa[2]};
}

// Value-initializes the config, so each member takes the default the struct itself declares;
// nothing is read from a file.
AssociationConfig default_config() { return AssociationConfig{}; }

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Both constructor arguments default to None, which matches the value_or fallbacks in
// create_covariance.
PyTypeObject* ClassBinding<Covariance>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = Covariance;
    return class_builder<C>("tarvelo.estimation.Covariance",
                            "One-sigma values of a diagonal uncertainty, with the covariance type they are meant in.")
        .constructor<create_covariance>({opt("sigmas", "None"), opt("covariance_type", "None")})
        .property("sigmas", field_getter<C, &C::sigmas>, nullptr, "A new list of the one-sigma values.")
        .property("covariance_type", field_getter<C, &C::covariance_type>, nullptr, "The covariance type.")
        .build();
}

// tdoa, fdoa and transmission_frequency default to None, so the second origin state is the only
// required argument.
PyTypeObject* ClassBinding<SignalMeasurement>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = SignalMeasurement;
    return class_builder<S>("tarvelo.estimation.SignalMeasurement",
                            "Bistatic or passive-RF payload: the second sensor's inertial state and the optional "
                            "TDOA (s, path 2 minus path 1), FDOA (Hz) and carrier frequency (Hz).")
        .constructor<create_signal>({req("second_origin_state"), opt("tdoa", "None"), opt("fdoa", "None"),
                                     opt("transmission_frequency", "None")})
        .property("second_origin_state", field_getter<S, &S::second_origin_state>, nullptr,
                  "The second sensor's state (a copy).")
        .property("tdoa", field_getter<S, &S::tdoa>, nullptr, "Time difference of arrival (s), or None.")
        .property("fdoa", field_getter<S, &S::fdoa>, nullptr, "Frequency difference of arrival (Hz), or None.")
        .property("transmission_frequency", field_getter<S, &S::transmission_frequency>, nullptr,
                  "Carrier frequency of the emitter (Hz), or None.")
        .build();
}

// The constructor takes twelve required arguments while the class exposes twenty-two read-only
// properties. The ten per-channel deltas from right_ascension to angular_rate cannot be given from
// Python at all, only read.
PyTypeObject* ClassBinding<ObservationResidual>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = ObservationResidual;
    return class_builder<R>("tarvelo.estimation.ObservationResidual",
                            "Observed minus expected: per-channel deltas and the closure of the observed point in "
                            "the radial/in-track/cross-track axes of the expected state.")
        .constructor<create_residual>({req("epoch"), req("cross_line_of_sight"), req("time"), req("radial"),
                                       req("in_track"), req("cross_track"), req("velocity"), req("radial_velocity"),
                                       req("in_track_velocity"), req("cross_track_velocity"), req("beta"),
                                       req("height")})
        .property("cross_line_of_sight", field_getter<R, &R::cross_line_of_sight>, nullptr,
                  "Closure magnitude (km), or None when the observation constrained no position.")
        .property("right_ascension", field_getter<R, &R::right_ascension>, nullptr,
                  "Right-ascension delta (rad, in [-pi, pi)), or None.")
        .property("declination", field_getter<R, &R::declination>, nullptr, "Declination delta (rad), or None.")
        .property("range", field_getter<R, &R::range>, nullptr, "Range delta (km), or None.")
        .property("range_rate", field_getter<R, &R::range_rate>, nullptr, "Range-rate delta (km/s), or None.")
        .property("right_ascension_rate", field_getter<R, &R::right_ascension_rate>, nullptr,
                  "Right-ascension-rate delta (rad/s), or None.")
        .property("declination_rate", field_getter<R, &R::declination_rate>, nullptr,
                  "Declination-rate delta (rad/s), or None.")
        .property("tdoa", field_getter<R, &R::tdoa>, nullptr, "TDOA delta (s), or None.")
        .property("fdoa", field_getter<R, &R::fdoa>, nullptr, "FDOA delta (Hz), or None.")
        .property("angle", field_getter<R, &R::angle>, nullptr,
                  "Great-circle separation of observed and expected pointing (rad), or None.")
        .property("angular_rate", field_getter<R, &R::angular_rate>, nullptr,
                  "Angle-rate residual magnitude with the cos(declination) factor (rad/s), or None.")
        .property("epoch", field_getter<R, &R::epoch>, nullptr, "Epoch of the observation.")
        .property("time", field_getter<R, &R::time>, nullptr, "Along-track time offset (s).")
        .property("radial", field_getter<R, &R::radial>, nullptr, "Radial offset (km).")
        .property("in_track", field_getter<R, &R::in_track>, nullptr, "In-track offset (km).")
        .property("cross_track", field_getter<R, &R::cross_track>, nullptr, "Cross-track offset (km).")
        .property("velocity", field_getter<R, &R::velocity>, nullptr, "Velocity difference magnitude (km/s).")
        .property("radial_velocity", field_getter<R, &R::radial_velocity>, nullptr, "Radial velocity (km/s).")
        .property("in_track_velocity", field_getter<R, &R::in_track_velocity>, nullptr, "In-track velocity (km/s).")
        .property("cross_track_velocity", field_getter<R, &R::cross_track_velocity>, nullptr,
                  "Cross-track velocity (km/s).")
        .property("beta", field_getter<R, &R::beta>, nullptr, "Cross-track beta angle (rad).")
        .property("height", field_getter<R, &R::height>, nullptr, "Height residual (km).")
        .build();
}

// The keyword names follow create_association's parameter order (observation_id, satellite_id,
// residual, confidence), not the struct's member order. All four are required and every property
// is read-only.
PyTypeObject* ClassBinding<ObservationAssociation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using A = ObservationAssociation;
    return class_builder<A>("tarvelo.estimation.ObservationAssociation",
                            "An observation paired with a candidate satellite: the residual that passed the "
                            "association tiers and the confidence they assigned.")
        .constructor<create_association>({req("observation_id"), req("satellite_id"), req("residual"),
                                          req("confidence")})
        .property("observation_id", field_getter<A, &A::observation_id>, nullptr, "Observation identifier.")
        .property("satellite_id", field_getter<A, &A::satellite_id>, nullptr, "Satellite identifier.")
        .property("residual", field_getter<A, &A::residual>, nullptr, "The graded residual (a copy).")
        .property("confidence", field_getter<A, &A::confidence>, nullptr, "The association confidence.")
        .build();
}

// This is the only class in this file with setters, so every threshold can be reassigned after
// construction. The constructor requires all four triples; default() is how to obtain the struct's
// own values instead.
PyTypeObject* ClassBinding<AssociationConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = AssociationConfig;
    return class_builder<C>("tarvelo.estimation.AssociationConfig",
                            "Association thresholds by observable: (high, medium, low) cutoffs of range or "
                            "cross-line-of-sight (km), range rate (km/s), angle rate (rad/s) and FDOA (Hz).")
        .constructor<create_config>({req("range"), req("range_rate"), req("angle_rate"), req("fdoa")})
        .def(static_method<"default", default_config>({}, "The built-in thresholds (configs.toml is not read)."))
        .property("high_range", field_getter<C, &C::high_range>, field_setter<C, &C::high_range, "value">,
                  "High-confidence range cutoff (km).")
        .property("medium_range", field_getter<C, &C::medium_range>, field_setter<C, &C::medium_range, "value">,
                  "Medium-confidence range cutoff (km).")
        .property("low_range", field_getter<C, &C::low_range>, field_setter<C, &C::low_range, "value">,
                  "Largest accepted range residual (km).")
        .property("high_range_rate", field_getter<C, &C::high_range_rate>,
                  field_setter<C, &C::high_range_rate, "value">, "High-confidence range-rate cutoff (km/s).")
        .property("medium_range_rate", field_getter<C, &C::medium_range_rate>,
                  field_setter<C, &C::medium_range_rate, "value">, "Medium-confidence range-rate cutoff (km/s).")
        .property("low_range_rate", field_getter<C, &C::low_range_rate>, field_setter<C, &C::low_range_rate, "value">,
                  "Largest accepted range-rate residual (km/s).")
        .property("high_angle_rate", field_getter<C, &C::high_angle_rate>,
                  field_setter<C, &C::high_angle_rate, "value">, "High-confidence angle-rate cutoff (rad/s).")
        .property("medium_angle_rate", field_getter<C, &C::medium_angle_rate>,
                  field_setter<C, &C::medium_angle_rate, "value">, "Medium-confidence angle-rate cutoff (rad/s).")
        .property("low_angle_rate", field_getter<C, &C::low_angle_rate>, field_setter<C, &C::low_angle_rate, "value">,
                  "Largest accepted angle-rate residual (rad/s).")
        .property("high_fdoa", field_getter<C, &C::high_fdoa>, field_setter<C, &C::high_fdoa, "value">,
                  "High-confidence FDOA cutoff (Hz).")
        .property("medium_fdoa", field_getter<C, &C::medium_fdoa>, field_setter<C, &C::medium_fdoa, "value">,
                  "Medium-confidence FDOA cutoff (Hz).")
        .property("low_fdoa", field_getter<C, &C::low_fdoa>, field_setter<C, &C::low_fdoa, "value">,
                  "Largest accepted FDOA residual (Hz).")
        .build();
}

}  // namespace tarvelo::py
