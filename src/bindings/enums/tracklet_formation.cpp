// TrackletFormation: the strategy that groups raw observations into tracklets, with its settings.
#include "bindings/enums/data_enum.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using namespace estimation;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

std::string seconds(const TimeSpan& span) { return text::plain(span.in_seconds()); }

// The class-method call that rebuilds the value.
PyObject* formation_repr(PyObject* self) {
    return guard([&] {
        // A copy of the held formation is taken. std::visit then hands the active alternative to
        // the generic lambda, which picks its text by if constexpr on the decayed type.
        const TrackletFormation formation = copy_of<TrackletFormation>(self);
        return to_py(std::visit(
            [](const auto& v) -> std::string {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, FormAdaptiveMotionContinuity>) {
                    return fmt::format(
                        "TrackletFormation.adaptive_motion_continuity(k_sigma_gate={}, "
                        "max_gap=TimeSpan.from_seconds({}))",
                        text::plain(v.k_sigma_gate), seconds(v.max_gap));
                } else if constexpr (std::is_same_v<V, FormFixedThresholds>) {
                    return fmt::format(
                        "TrackletFormation.fixed_thresholds(max_gap=TimeSpan.from_seconds({}), max_angular_jump={})",
                        seconds(v.max_gap), text::plain(v.max_angular_jump));
                } else if constexpr (std::is_same_v<V, FormTwoPass>) {
                    return fmt::format(
                        "TrackletFormation.two_pass(coarse_gap=TimeSpan.from_seconds({}), motion_k_sigma_gate={})",
                        seconds(v.coarse_gap), text::plain(v.motion_k_sigma_gate));
                } else {
                    // The final else covers every alternative not tested above. Any such
                    // alternative must have rate_bands, k_sigma_gate, max_gap and fit_window, or
                    // this branch fails to compile.
                    std::string bands;
                    // Joins the bands with a comma and a space, with none before the first. Two
                    // bands give "a, b", and an empty list gives rate_bands=[]. Bands are
                    // formatted with text::debug, while the other numbers use text::plain.
                    for (const double band : v.rate_bands) bands += (bands.empty() ? "" : ", ") + text::debug(band);
                    return fmt::format(
                        "TrackletFormation.regime_cascade(rate_bands=[{}], k_sigma_gate={}, "
                        "max_gap=TimeSpan.from_seconds({}), fit_window=TimeSpan.from_seconds({}))",
                        bands, text::plain(v.k_sigma_gate), seconds(v.max_gap), seconds(v.fit_window));
                }
            },
            formation.variant));
    });
}

TrackletFormation two_pass(PyObject*, const Args& a) {
    // coarse_gap comes from the required first argument. When the second argument is absent,
    // motion_k_sigma_gate keeps the value that a freshly built FormTwoPass already holds.
    FormTwoPass pass{a.get<TimeSpan>(0)};
    pass.motion_k_sigma_gate = a.get_or<double>(1, pass.motion_k_sigma_gate);
    return TrackletFormation{pass};
}

// Every setting may be left out; None selects the default, except for k_sigma_gate.
TrackletFormation regime_cascade(PyObject*, const Args& a) {
    // Each field falls back to its value in a default-built FormRegimeCascade. k_sigma_gate alone
    // goes through get_or rather than get_optional.
    FormRegimeCascade cascade;
    cascade.rate_bands = a.get_optional<std::vector<double>>(0, cascade.rate_bands);
    cascade.k_sigma_gate = a.get_or<double>(1, cascade.k_sigma_gate);
    cascade.max_gap = a.get_optional<TimeSpan>(2, cascade.max_gap);
    cascade.fit_window = a.get_optional<TimeSpan>(3, cascade.fit_window);
    return TrackletFormation{cascade};
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the Python class. data_enum_builder takes the name, the docstring and formation_repr,
// each def adds one class method or entry, and build produces the type object.
PyTypeObject* ClassBinding<TrackletFormation>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using F = TrackletFormation;
    // Each from_class type list after the variant follows the order of the req names, for example
    // TimeSpan then double for max_gap and max_angular_jump. The opt defaults "3.0" and "5.0" and
    // the defaults quoted in the regime_cascade docstring are display text only. The values
    // actually used are the struct defaults read back in two_pass and regime_cascade, so the two
    // are kept in step by hand.
    return data_enum_builder<F>(
               "TrackletFormation",
               "Strategy for grouping raw observations into tracklets.\n\n"
               "Attributes:\n"
               "    AdaptiveMotionContinuity: greedy per-sensor extension driven by a running angular-rate fit.\n"
               "    FixedThresholds: fixed thresholds on the time gap and the great-circle angular jump.\n"
               "    TwoPass: a coarse time-gap split, then a motion-continuity split within each bucket.\n"
               "    RegimeCascade: a frame-batched multi-object tracker with a slow-to-fast cascade of births.",
               &formation_repr)
        .def(class_method<"default", [](PyObject*) { return F{}; }>({}, "Returns the balanced default."))
        .def(class_method<"adaptive_motion_continuity", from_class<F, FormAdaptiveMotionContinuity, double, TimeSpan>>(
            {req("k_sigma_gate"), req("max_gap")},
            "Greedy per-sensor extension driven by a running angular-rate fit: k_sigma_gate [>= 0] gates the rate "
            "prediction, max_gap [> 0] bounds the gap between adjacent observations."))
        .def(class_method<"fixed_thresholds", from_class<F, FormFixedThresholds, TimeSpan, double>>(
            {req("max_gap"), req("max_angular_jump")},
            "Two fixed thresholds: max_gap [> 0] on the time gap and max_angular_jump [rad; > 0] on the "
            "great-circle angular separation between adjacent observations."))
        .def(class_method<"two_pass", two_pass>(
            {req("coarse_gap"), opt("motion_k_sigma_gate", "3.0")},
            "A coarse split at coarse_gap [> 0], then a motion-continuity split with motion_k_sigma_gate [>= 0] "
            "within each bucket."))
        .def(class_method<"regime_cascade", regime_cascade>(
            {opt("rate_bands", "None"), opt("k_sigma_gate", "5.0"), opt("max_gap", "None"), opt("fit_window", "None")},
            "Frame-batched tracking: detections sharing an epoch form a frame; open tracks predict to the frame "
            "with a rolling great-circle fit over fit_window and claim at most one detection each by ascending "
            "studentized residual (gate k_sigma_gate); births cascade through the ascending rate_bands (rad/s). "
            "Defaults: 40, 400, 4000 and 8000 arcsec/s bands, 5.0, 300 s and 120 s."))
        .def(get_name_entry<F>("Returns the variant name."))
        .build();
}

}  // namespace tarvelo::py
