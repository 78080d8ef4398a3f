// UCTLeftoverRecovery and UCTCandidateGroupingConfig: the checked settings of candidate grouping.
#include <fmt/format.h>

#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "common/float_text.hpp"

namespace tarvelo::py {
namespace {

using estimation::UCTCandidateGroupingConfig;
using estimation::UCTLeftoverRecovery;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {

// Argument 0 is required. Arguments 1 and 2 fall back to the fields of a default-constructed
// UCTLeftoverRecovery, so the fallback numbers come from the struct and not from the "25.0" and
// "8" texts in the signature below.
std::expected<UCTLeftoverRecovery, std::string> create_recovery(const Args& a) {
    // Used only as the source of fallback values.
    const UCTLeftoverRecovery defaults;
    const auto max_extrapolation = a.get<TimeSpan>(0);
    const double gate_chi2 = a.get_or<double>(1, defaults.gate_chi2);
    const auto max_pairs = a.get_or<std::uint64_t>(2, defaults.max_pairs);
    // This function only converts. Any range rule lives in make, whose message comes back through
    // the expected unchanged.
    return UCTLeftoverRecovery::make(max_extrapolation, gate_chi2, max_pairs);
}

PyObject* repr_recovery(PyObject* self) {
    return guard([&] {
        // The repr works on a copied value, so it reads no live state after this line.
        const auto r = copy_of<UCTLeftoverRecovery>(self);
        // max_extrapolation is printed in seconds with an "s" suffix, and text::plain renders both
        // doubles.
        return to_py(fmt::format("UCTLeftoverRecovery(max_extrapolation={}s, gate_chi2={}, max_pairs={})",
                                 text::plain(r.max_extrapolation.in_seconds()), text::plain(r.gate_chi2),
                                 r.max_pairs));
    });
}

// Conversion in signature order first; then the checks of the scorer, the assembly, the margin
// and the scope.
std::expected<UCTCandidateGroupingConfig, std::string> create(const Args& a) {
    // get marks the two required arguments. get_optional supplies the stated default when a later
    // argument is omitted.
    auto pair_scoring = a.get<estimation::UCTPairScoring>(0);
    auto assembly = a.get<estimation::UCTSpanAssembly>(1);
    // The 0.05 fallback must match the "0.05" text in the constructor signature below, because the
    // two are written separately.
    const double margin = a.get_optional<double>(2, 0.05);
    // Bounds, sampling, recovery and blocking each default to nullopt, and make decides what an
    // absent value means.
    auto bounds = a.get_optional<std::optional<estimation::ARBounds>>(3, std::nullopt);
    auto sampling = a.get_optional<std::optional<estimation::AdmissibleRegionSampling>>(4, std::nullopt);
    auto recovery = a.get_optional<std::optional<UCTLeftoverRecovery>>(5, std::nullopt);
    auto blocking = a.get_optional<std::optional<estimation::UCTPairBlocking>>(6, std::nullopt);
    // All four optionals and both strategies are moved into make, and its result or error string
    // is returned unchanged.
    return UCTCandidateGroupingConfig::make(std::move(pair_scoring), std::move(assembly), margin, std::move(bounds),
                                            std::move(sampling), std::move(recovery), std::move(blocking));
}

// The builder runs on a copy, so the receiver never changes. A refused scope comes back as an
// error, which value_or_raise raises.
UCTCandidateGroupingConfig with_blocking(PyObject* self, estimation::UCTPairBlocking blocking) {
    return value_or_raise(copy_of<UCTCandidateGroupingConfig>(self).with_blocking(blocking));
}

// These getters return by value.
estimation::UCTPairScoring pair_scoring_of(const UCTCandidateGroupingConfig& c) { return c.pair_scoring(); }
estimation::UCTSpanAssembly assembly_of(const UCTCandidateGroupingConfig& c) { return c.assembly(); }
double margin_of(const UCTCandidateGroupingConfig& c) { return c.ambiguity_score_margin(); }
// Bounds and sampling are read back as plain values, even though the constructor accepts None for
// them.
estimation::ARBounds bounds_of(const UCTCandidateGroupingConfig& c) { return c.ar_bounds(); }
estimation::AdmissibleRegionSampling sampling_of(const UCTCandidateGroupingConfig& c) { return c.ar_sampling(); }
// Recovery alone stays optional, which is why the leftover_recovery property can be None.
std::optional<UCTLeftoverRecovery> recovery_of(const UCTCandidateGroupingConfig& c) { return c.leftover_recovery(); }
estimation::UCTPairBlocking blocking_of(const UCTCandidateGroupingConfig& c) { return c.blocking(); }

PyObject* repr_config(PyObject* self) {
    // The text comes from estimation::to_string on a copied configuration.
    return guard([&] { return to_py(estimation::to_string(copy_of<UCTCandidateGroupingConfig>(self))); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// All three properties have a null setter, so the object is read-only after construction.
PyTypeObject* ClassBinding<UCTLeftoverRecovery>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using R = UCTLeftoverRecovery;
    return class_builder<R>("tarvelo.estimation.UCTLeftoverRecovery",
                            "Span-level leftover recovery: a tracklet left ungrouped by score ambiguity may join the "
                            "best-agreeing multi-tracklet span within max_extrapolation of its observation window, "
                            "when the margin, contradiction and bounded joint-fit guards all pass.")
        .constructor<create_recovery>({req("max_extrapolation"), opt("gate_chi2", "25.0"), opt("max_pairs", "8")})
        .property("max_extrapolation", field_getter<R, &R::max_extrapolation>, nullptr,
                  "Largest gap between a leftover's fit epoch and a span's observation window.")
        .property("gate_chi2", field_getter<R, &R::gate_chi2>, nullptr, "Post-fit chi-squared gate of a union.")
        .property("max_pairs", field_getter<R, &R::max_pairs>, nullptr, "Most hypothesis-pair seeds per union.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_recovery))
        .build();
}

// The three class methods return fixed profiles, and with_blocking is the only builder. Every
// property is read-only.
PyTypeObject* ClassBinding<UCTCandidateGroupingConfig>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using C = UCTCandidateGroupingConfig;
    return class_builder<C>(
               "tarvelo.estimation.UCTCandidateGroupingConfig",
               "Configuration for standalone candidate-span grouping: pair scoring, span assembly, ambiguity margin, "
               "admissible-region bounds and sampling, optional leftover recovery and pair blocking scope.")
        .constructor<create>({req("pair_scoring"), req("assembly"), opt("ambiguity_score_margin", "0.05"),
                              opt("ar_bounds", "None"), opt("ar_sampling", "None"), opt("leftover_recovery", "None"),
                              opt("blocking", "None")})
        .def(class_method<"default", [](PyObject*) { return C::default_profile(); }>(
            {}, "The latency-sensitive profile the UCT pipeline uses: particle Mahalanobis scoring with "
                "contradiction splitting, no blocking and no leftover recovery."))
        .def(class_method<"measurement_first", [](PyObject*) { return C::measurement_first(); }>(
            {}, "Day-scale whole-catalogue optical volume: measured angular evidence alone, abstaining across "
                "sensors; its thirty-minute continuation gap cannot group LEO objects across passes (such pairs "
                "count as cannot-judge)."))
        .def(class_method<"accuracy_first", [](PyObject*) { return C::accuracy_first(); }>(
            {}, "A bounded panel: weighted particle likelihoods, every merge verified by a joint orbit fit of at "
                "most twelve seeds, leftover recovery on."))
        .def(method<"with_blocking", with_blocking>(
            {req("blocking")}, "A copy behind the given pair blocking scope, which must not be narrower than the "
                               "scorer's own gates."))
        .property("pair_scoring", derived_getter<C, pair_scoring_of>, nullptr, "The pair scorer.")
        .property("assembly", derived_getter<C, assembly_of>, nullptr, "The span assembly.")
        .property("ambiguity_score_margin", derived_getter<C, margin_of>, nullptr,
                  "Smallest score separation that allows a choice between competing groups.")
        .property("ar_bounds", derived_getter<C, bounds_of>, nullptr, "Admissible-region bounds.")
        .property("ar_sampling", derived_getter<C, sampling_of>, nullptr, "Admissible-region sampling.")
        .property("leftover_recovery", derived_getter<C, recovery_of>, nullptr,
                  "The leftover recovery pass, or None when it does not run.")
        .property("blocking", derived_getter<C, blocking_of>, nullptr, "The pair blocking scope.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&repr_config))
        .build();
}

}  // namespace tarvelo::py
