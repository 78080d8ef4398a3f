// PcReport, PcSensitivity, MonteCarloPcResult (read-only results), MonteCarloPcSettings and
// PcSensitivitySettings (plain settings whose ranges the methods check), and the
// collision-probability static methods.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/events/pc_classes.hpp"
#include "bindings/interruptible.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using events::MonteCarloPcResult;
using events::MonteCarloPcSettings;
using events::PcReport;
using events::PcSensitivity;
using events::PcSensitivitySettings;
using text::exponent;
using text::plain;

namespace TARVELO_FILE_LOCAL {

// Booleans in these reprs are written in lowercase JSON style, not as Python's True and False.
const char* boolean(bool b) { return b ? "true" : "false"; }

// repr and str of a value class from a text function of its value.
template <typename T, std::string (*Text)(const T&)>
PyObject* repr(PyObject* self) {
    // A single instantiation serves both tp_repr and tp_str for each class, so str and repr of
    // these objects always give the same text.
    return guard([&] { return to_py(Text(copy_of<T>(self))); });
}

std::string report_text(const PcReport& r) {
    // The probability is written in exponent form through text::exponent, so very small values
    // stay readable.
    return fmt::format("PcReport(probability={}, remediated={})", exponent(r.probability), boolean(r.remediated));
}

std::string sensitivity_text(const PcSensitivity& s) {
    // The maximum and its scale are printed together. The scale uses plain notation because it is
    // a factor, not a probability.
    return fmt::format("PcSensitivity(nominal={}, max={} at scale={}, dilution={})", exponent(s.nominal_probability),
                       exponent(s.max_probability), plain(s.max_probability_scale), boolean(s.dilution));
}

std::string result_text(const MonteCarloPcResult& r) {
    // hits and samples are printed as raw integers, while the probability and both interval ends
    // use exponent form.
    return fmt::format("MonteCarloPcResult(probability={}, hits={}, samples={}, confidence_interval=({}, {}), motion={})",
                       exponent(r.probability), r.hits, r.samples, exponent(r.confidence_interval.first),
                       exponent(r.confidence_interval.second), to_string(r.motion));
}

std::string mc_settings_text(const MonteCarloPcSettings& s) {
    return fmt::format("MonteCarloPcSettings(samples={}, seed={}, motion={}, half_window_s={}, confidence_level={})",
                       s.samples, s.seed, to_string(s.motion), plain(s.half_window.in_seconds()),
                       plain(s.confidence_level));
}

std::string sensitivity_settings_text(const PcSensitivitySettings& s) {
    // Only the three grid settings are shown. The grid itself, and any check of these values,
    // comes later, when the sweep runs.
    return fmt::format("PcSensitivitySettings(scale_min={}, scale_max={}, samples_per_decade={})", plain(s.scale_min),
                       plain(s.scale_max), s.samples_per_decade);
}

// The count is read signed, so that a negative one is refused by name rather than as an overflow.
std::uint64_t checked_samples(std::int64_t count) {
    // For example, -5 raises ValueError with the text "samples must be a non-negative count; got
    // -5". Zero passes here; the docstring's at-least-1000 rule is enforced only when the settings
    // are used.
    if (count < 0) raise(PyExc_ValueError, fmt::format("samples must be a non-negative count; got {}", count));
    // A non-negative int64 always fits in uint64 with its value unchanged.
    return static_cast<std::uint64_t>(count);
}

// The samples property setter goes through the same check as the constructor, so a negative count
// is refused on either path.
void set_samples(MonteCarloPcSettings& s, std::int64_t count) { s.samples = checked_samples(count); }

MonteCarloPcSettings make_mc_settings(const Args& a) {
    // The settings start from the struct defaults, so any argument left out keeps its default.
    // Indices 0 to 4 follow the constructor's signature order: samples, seed, motion, half_window,
    // confidence_level.
    MonteCarloPcSettings s;
    // samples is checked only when it is given. Otherwise the struct default stands and needs no
    // check.
    if (a.has(0)) s.samples = checked_samples(a.get<std::int64_t>(0));
    s.seed = a.get_or<std::uint64_t>(1, s.seed);
    // motion and half_window have None as their signature default, and they are read with
    // get_optional falling back to the current struct value.
    s.motion = a.get_optional<events::PcSampleMotion>(2, s.motion);
    s.half_window = a.get_optional<time::TimeSpan>(3, s.half_window);
    s.confidence_level = a.get_or<double>(4, s.confidence_level);
    return s;
}

PcSensitivitySettings make_sensitivity_settings(const Args& a) {
    // The struct defaults are the fallbacks here as well, and nothing is range-checked in this
    // function.
    PcSensitivitySettings s;
    s.scale_min = a.get_or<double>(0, s.scale_min);
    s.scale_max = a.get_or<double>(1, s.scale_max);
    s.samples_per_decade = a.get_or<std::uint64_t>(2, s.samples_per_decade);
    return s;
}

using State = elements::CartesianState;
using Covariance = elements::CovarianceMatrix;

PcReport report(State a, State b, Covariance ca, Covariance cb, double hbr_a, double hbr_b) {
    // The core's expected result is unwrapped, or its error is raised into Python. The report
    // keeps the remediated flag alongside the probability.
    return value_or_raise(events::get_probability_of_collision_report(a, b, ca, cb, hbr_a, hbr_b));
}

double probability(State a, State b, Covariance ca, Covariance cb, double hbr_a, double hbr_b) {
    // This returns the same Foster computation as report, with the remediated flag dropped.
    return report(std::move(a), std::move(b), std::move(ca), std::move(cb), hbr_a, hbr_b).probability;
}

double with_shape(State a, State b, Covariance ca, Covariance cb, double hbr_a, double hbr_b, events::HBRShape shape) {
    // This is the only Foster entry that passes a shape. The two functions above take the core's
    // default hard-body region.
    return value_or_raise(events::get_probability_of_collision_report(a, b, ca, cb, hbr_a, hbr_b, shape)).probability;
}

// The sampling runs on the pool: the arguments are native copies, so the GIL is released and
// Ctrl-C stops it between chunks.
MonteCarloPcResult monte_carlo(State a, State b, Covariance ca, Covariance cb, double hbr_a, double hbr_b,
                               MonteCarloPcSettings settings) {
    // The lambda captures by reference the parameters of monte_carlo, which stay alive because
    // interruptible returns the result before monte_carlo does. The label names the Python-facing
    // method.
    return value_or_raise(bindings::interruptible("CloseApproachReport.get_monte_carlo_probability_of_collision", [&] {
        return events::get_monte_carlo_probability_of_collision(a, b, ca, cb, hbr_a, hbr_b, settings);
    }));
}

PcSensitivity sensitivity(State a, State b, Covariance ca, Covariance cb, double hbr_a, double hbr_b,
                          PcSensitivitySettings settings) {
    // The covariance-scale sweep is called directly, without the interruptible wrapper that
    // monte_carlo uses.
    return value_or_raise(events::get_probability_of_collision_sensitivity(a, b, ca, cb, hbr_a, hbr_b, settings));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The five methods are attached to whichever class builder is passed in, and the same builder is
// returned so callers can keep chaining defs.
TypeBuilder& def_collision_probability_methods(TypeBuilder& builder) {
    using namespace TARVELO_FILE_LOCAL;
    return builder
        .def(static_method<"get_probability_of_collision", probability>(
            {req("state_a"), req("state_b"), req("cov_a"), req("cov_b"), req("hbr_a"), req("hbr_b")},
            "Foster 2-D probability of collision at TCA (disk of the combined hard-body radius; radii in metres). "
            "The two states, in one frame they share (states in different frames are refused), are carried into "
            "the frame of cov_a, and cov_b into its basis. Both covariances must be inertial: turn a CDM's RTN "
            "(Relative) covariance into one with cov.to_type(CovarianceType.Inertial(frame), state) first."))
        .def(static_method<"get_probability_of_collision_report", report>(
            {req("state_a"), req("state_b"), req("cov_a"), req("cov_b"), req("hbr_a"), req("hbr_b")},
            "The Foster probability with the flag telling whether the projected covariance was remediated."))
        .def(static_method<"get_probability_of_collision_with_shape", with_shape>(
            {req("state_a"), req("state_b"), req("cov_a"), req("cov_b"), req("hbr_a"), req("hbr_b"), req("shape")},
            "The Foster probability over the chosen hard-body region."))
        .def(static_method<"get_monte_carlo_probability_of_collision", monte_carlo>(
            {req("state_a"), req("state_b"), req("cov_a"), req("cov_b"), req("hbr_a"), req("hbr_b"),
             req("settings")},
            "Monte Carlo probability of collision with its Wilson interval; reproducible with the seed; at most "
            "100000000 samples; stops on Ctrl-C. Under TwoBody, "
            "a warning advises a wider half_window when many samples are still closing at the window's edge."))
        .def(static_method<"get_probability_of_collision_sensitivity", sensitivity>(
            {req("state_a"), req("state_b"), req("cov_a"), req("cov_b"), req("hbr_a"), req("hbr_b"),
             req("settings")},
            "The Foster probability over a log grid of covariance scales, its refined maximum and the dilution flag."));
}

// PcReport has no constructor and both properties are read-only, so reports come only from the
// probability methods.
PyTypeObject* ClassBinding<PcReport>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = PcReport;
    return class_builder<R>("tarvelo.events.PcReport", "A Foster probability of collision and its remediation flag.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr<R, report_text>))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr<R, report_text>))
        .property("probability", field_getter<R, &R::probability>, nullptr, "Probability of collision.")
        .property("remediated", field_getter<R, &R::remediated>, nullptr,
                  "True when the projected covariance was not positive definite and was floored.")
        .build();
}

// The result object has no constructor or setters. scales and probabilities are parallel
// sequences, index for index.
PyTypeObject* ClassBinding<PcSensitivity>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = PcSensitivity;
    return class_builder<S>("tarvelo.events.PcSensitivity",
                            "The probability of collision over covariance scale factors, and its maximum.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr<S, sensitivity_text>))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr<S, sensitivity_text>))
        .property("scales", field_getter<S, &S::scales>, nullptr, "Scale factors, ascending, holding 1.0.")
        .property("probabilities", field_getter<S, &S::probabilities>, nullptr, "Probability at each scale.")
        .property("nominal_probability", field_getter<S, &S::nominal_probability>, nullptr,
                  "Probability at scale 1.")
        .property("max_probability", field_getter<S, &S::max_probability>, nullptr, "Largest probability.")
        .property("max_probability_scale", field_getter<S, &S::max_probability_scale>, nullptr,
                  "Scale of the largest probability.")
        .property("dilution", field_getter<S, &S::dilution>, nullptr, "True when the maximum lies below scale 1.")
        .build();
}

// probability is hits divided by samples; confidence_level and seed echo the settings the run
// used.
PyTypeObject* ClassBinding<MonteCarloPcResult>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = MonteCarloPcResult;
    return class_builder<R>("tarvelo.events.MonteCarloPcResult",
                            "A Monte Carlo probability of collision with its Wilson score interval.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr<R, result_text>))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr<R, result_text>))
        .property("probability", field_getter<R, &R::probability>, nullptr, "hits / samples.")
        .property("hits", field_getter<R, &R::hits>, nullptr, "Samples within the combined hard-body radius.")
        .property("samples", field_getter<R, &R::samples>, nullptr, "Samples drawn.")
        .property("confidence_interval", field_getter<R, &R::confidence_interval>, nullptr, "(low, high).")
        .property("confidence_level", field_getter<R, &R::confidence_level>, nullptr, "Level of the interval.")
        .property("motion", field_getter<R, &R::motion>, nullptr, "Motion model used.")
        .property("seed", field_getter<R, &R::seed>, nullptr, "Seed used.")
        .build();
}

// The signature defaults are what Python shows. The values an omitted argument actually gets come
// from the default-constructed struct in make_mc_settings, so changing a default means changing
// both places.
PyTypeObject* ClassBinding<MonteCarloPcSettings>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = MonteCarloPcSettings;
    return class_builder<S>("tarvelo.events.MonteCarloPcSettings",
                            "Settings of the Monte Carlo probability of collision; ranges are checked on use.")
        .constructor<make_mc_settings>({opt("samples", "1000000"), opt("seed", "6840345914353885461"),
                                        opt("motion", "None"), opt("half_window", "None"),
                                        opt("confidence_level", "0.95")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr<S, mc_settings_text>))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr<S, mc_settings_text>))
        .property("samples", field_getter<S, &S::samples>, apply_setter<S, std::int64_t, "value", set_samples>,
                  "Sampled encounters (at least 1000 when used).")
        .property("seed", field_getter<S, &S::seed>, field_setter<S, &S::seed, "value">, "Seed of the streams.")
        .property("motion", field_getter<S, &S::motion>, field_setter<S, &S::motion, "value">, "Motion model.")
        .property("half_window", field_getter<S, &S::half_window>, field_setter<S, &S::half_window, "value">,
                  "Half-width of the TwoBody encounter window.")
        .property("confidence_level", field_getter<S, &S::confidence_level>,
                  field_setter<S, &S::confidence_level, "value">, "Level of the reported interval, in (0, 1).")
        .build();
}

// Every setter stores its value unchecked. scale_min, scale_max and samples_per_decade are
// validated only when a sweep uses them.
PyTypeObject* ClassBinding<PcSensitivitySettings>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = PcSensitivitySettings;
    return class_builder<S>("tarvelo.events.PcSensitivitySettings",
                            "Settings of the covariance-scale sweep; ranges are checked on use.")
        .constructor<make_sensitivity_settings>(
            {opt("scale_min", "0.1"), opt("scale_max", "10.0"), opt("samples_per_decade", "40")})
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr<S, sensitivity_settings_text>))
        .slot(Py_tp_str, reinterpret_cast<void*>(&repr<S, sensitivity_settings_text>))
        .property("scale_min", field_getter<S, &S::scale_min>, field_setter<S, &S::scale_min, "value">,
                  "Smallest scale factor.")
        .property("scale_max", field_getter<S, &S::scale_max>, field_setter<S, &S::scale_max, "value">,
                  "Largest scale factor.")
        .property("samples_per_decade", field_getter<S, &S::samples_per_decade>,
                  field_setter<S, &S::samples_per_decade, "value">, "Grid points per decade (at least 4 when used).")
        .build();
}

}  // namespace tarvelo::py
