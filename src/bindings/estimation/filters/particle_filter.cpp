// ParticleFilter: the seeded bootstrap particle filter over Cartesian TEME particles.
#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/estimation/filters/filter_classes.hpp"
#include "bindings/estimation/filters/filter_core_access.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using estimation::ParticleFilter;
using estimation::ResamplingStrategy;

namespace TARVELO_FILE_LOCAL {
namespace sa = filter_access::sampled;
using F = ParticleFilter;

// The observations are moved into F::create, and a failed create is raised through value_or_raise.
F create(std::vector<bodies::Observation> observations, bodies::Satellite a_priori) {
    return value_or_raise(F::create(std::move(observations), a_priori));
}

// The bounds are decided by F::set_num_particles, whose error result is raised. Per the docstring,
// the count takes effect when the cloud is next created.
void set_num_particles(F& f, std::uint64_t value) { value_or_raise(f.set_num_particles(value)); }
// The seed is assigned directly with no check, so any 64-bit value, zero included, is accepted.
void set_seed(F& f, std::uint64_t value) { f.seed = value; }

// Returns the member by value through a pointer-to-member, so reading accepted_observation_ids
// copies the whole list each time.
template <auto Field>
auto field(const F& f) {
    return f.*Field;
}
// Reads give the strategy's text, while set_strategy accepts text or the enum, so a value read
// back can be assigned again.
std::string strategy_name(const F& f) { return std::string(estimation::to_string(f.resampling_strategy)); }
// A missing std::optional becomes None, the state before any forecast.
std::optional<double> effective_sample_size(const F& f) { return f.effective_sample_size(); }
std::optional<double> nis_mean(const F& f) { return f.recent_normalized_nis_mean(); }

// A member, or its name in any letter case.
int set_strategy(PyObject* self, PyObject* value, void*) {
    // Errors raised inside the lambda go through guard_status, which supplies the setter's status
    // result.
    return guard_status([&] {
        // CPython calls a setter with a null value on del, so deleting the attribute is refused
        // here.
        if (!value) raise(PyExc_AttributeError, "can't delete attribute");
        // The exclusive borrow is taken before either branch writes resampling_strategy and is
        // held through both.
        ExclusiveBorrow borrowed(borrow_of<F>(self));
        if (PyUnicode_Check(value)) {
            std::string name = extract<std::string>(value);
            // Only ASCII A-Z are lowered, so "SYSTEMATIC" and "Systematic" both match. The error
            // echoes the lowered text, e.g. "Stratified" is reported as 'stratified'.
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (name == "systematic") {
                value_of<F>(self).resampling_strategy = ResamplingStrategy::Systematic;
            } else if (name == "multinomial") {
                value_of<F>(self).resampling_strategy = ResamplingStrategy::Multinomial;
            } else {
                raise(PyExc_ValueError,
                      "unknown resampling strategy '" + name + "'; expected 'Systematic' or 'Multinomial'");
            }
            return 0;
        }
        // Strings were handled above. Any other object that is not a ResamplingStrategy member,
        // None included, gets a TypeError rather than a ValueError.
        if (!PyObject_TypeCheck(value, enum_type<ResamplingStrategy>()))
            raise(PyExc_TypeError, "resampling strategy must be a ResamplingStrategy or one of the strings "
                                   "\"Systematic\" / \"Multinomial\"");
        value_of<F>(self).resampling_strategy = extract<ResamplingStrategy>(value);
        return 0;
    });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

PyTypeObject* ClassBinding<ParticleFilter>::build() {
    using namespace TARVELO_FILE_LOCAL;
    // The cloud readers and the solve, update and noise methods are the shared
    // filter_access::sampled templates instantiated for F. Only construction and the tuning and
    // bookkeeping properties are defined in this file. num_particles and seed are read through
    // field and written through apply_setter, which converts the Python value and calls
    // set_num_particles or set_seed.
    return class_builder<F>("tarvelo.estimation.ParticleFilter",
                            "Bootstrap particle filter for sequential orbit determination.\n\n"
                            "The covariance is that of the resampled cloud: fed 2 h of Molniya apogee radar data "
                            "(1e-4 rad, 30 m, every 60 s) with the default process noise, 1,000 particles gave a "
                            "mean NEES of 6.4 over 16 seeds against 6 expected, single seeds up to 22. A process "
                            "noise (set_process_noise) spreads every particle at each forecast.\n\n"
                            "The forecast cloud's mean innovations judge it: when they lie beyond its own spread plus "
                            "the measurement noise (recent_normalized_nis_mean above 1), the returned covariance is "
                            "the cloud's scaled until they are consistent, and solve logs a warning on "
                            "tarvelo.estimation.particle_filter when they lie beyond the chi-squared band. "
                            "Directions the single innovations barely see can stay over-confident.")
        .constructor<create>({req("observations"), req("a_priori")})
        .property("num_particles", derived_getter<F, field<&F::num_particles>>,
                  apply_setter<F, std::uint64_t, "value", set_num_particles>,
                  "Particles drawn when the cloud is created (at least 2, at most 1000000).")
        .property("resampling_strategy", derived_getter<F, strategy_name>, set_strategy,
                  "\"Systematic\" or \"Multinomial\"; a member or its name in any letter case may be assigned.")
        .property("seed", derived_getter<F, field<&F::seed>>, apply_setter<F, std::uint64_t, "value", set_seed>,
                  "Base seed of every random stream.")
        .property("current_estimate", sa::current_estimate<F>, nullptr,
                  "The weighted-mean satellite with the covariance property's matrix.")
        .property("covariance", sa::covariance<F>, nullptr,
                  "The cloud's weighted sample covariance in inertial TEME, scaled up when its innovations show it "
                  "over-confident.")
        .property("epoch", derived_getter<F, field<&F::epoch>>, nullptr, "Epoch of the cloud; None before a "
                                                                          "forecast.")
        .property("effective_sample_size", derived_getter<F, effective_sample_size>, nullptr,
                  "1 / sum of squared weights; None before a forecast.")
        .property("recent_normalized_nis_mean", derived_getter<F, nis_mean>, nullptr,
                  "Mean NIS/m of the last 100 accepted innovations under the forecast cloud's own spread plus "
                  "the measurement noise (about 1 for an honest cloud); None before one.")
        .property("accepted_observation_ids", derived_getter<F, field<&F::accepted_observation_ids>>, nullptr,
                  "Identifiers the update accepted, in processing order.")
        .property("rejected_observation_ids", derived_getter<F, field<&F::rejected_observation_ids>>, nullptr,
                  "Identifiers the gate rejected, in processing order.")
        .def(method<"solve", sa::solve<F>>({}, "Runs the filter over every stored observation from a fresh seeded "
                                               "cloud; returns the estimate."))
        .def(method<"process_observation", sa::process_observation<F>>(
            {req("observation")}, "Forecasts to the observation and updates; True when it was accepted."))
        .def(method<"advance_to_epoch", sa::advance_to_epoch<F>>({req("epoch")}, "Forecasts the cloud to epoch."))
        .def(method<"set_process_noise", sa::set_process_noise<F>>(
            {req("process_noise")}, "Replaces the process-noise model."))
        .def(method<"set_innovation_gate_chi_squared", sa::set_gate<F>>(
            {req("gate")}, "The gate; None accepts every observation."))
        .def(method<"set_measurement_noise_scale", sa::set_measurement_noise_scale<F>>(
            {req("scale")}, "Standard-deviation multiplier on the measurement noise."))
        .build();
}

}  // namespace tarvelo::py
