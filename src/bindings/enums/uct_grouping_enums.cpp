// UCTPairScoring, UCTPairBlocking and UCTSpanAssembly: the settings of UCT candidate grouping.
#include "bindings/enums/data_enum.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/time/time_classes.hpp"

namespace tarvelo::py {
namespace {

using namespace estimation;
using time::TimeSpan;

namespace TARVELO_FILE_LOCAL {
using U64 = std::uint64_t;

// A measurement gate of the measurement-space scorers, or None for the others.
template <auto Field>
auto gate(PyObject* self)
    -> std::optional<std::remove_cvref_t<decltype(std::declval<ScoreMeasurementSpace&>().*Field)>> {
    // Copies the scoring out of the Python object and asks it for its measurement gates. The
    // result is tested for emptiness and then dereferenced, so it behaves like an optional that
    // holds the measurement-space fields.
    const auto gates = copy_of<UCTPairScoring>(self).measurement_gates();
    // For a scorer without measurement gates, gate returns an empty optional, which the property
    // docstrings describe as None.
    if (!gates) return std::nullopt;
    // Field is a pointer to a member of ScoreMeasurementSpace, so .* selects that one field. The
    // return type is that field's type with cv and reference stripped; for example,
    // &ScoreMeasurementSpace::max_gap gives std::optional<TimeSpan>.
    return (*gates).*Field;
}

// Has the (PyObject*, void*) shape of a CPython getter, so it can be handed straight to property.
// One instantiation exists for each field pointer used below.
template <auto Field>
PyObject* gate_getter(PyObject* self, void*) {
    // The getter returns whatever guard gives back for the lambda, which converts the optional
    // field with to_py.
    return guard([&] { return to_py(gate<Field>(self)); });
}

// Builds the two-stage scorer by hand. The first four arguments fill the braced first member of
// ScoreMeasurementThenParticle, and gate_chi2 fills the second.
UCTPairScoring measurement_then_particle(PyObject*, double max_angular_residual, double max_rate_residual,
                                         TimeSpan max_gap, TimeSpan cross_night_tolerance, double gate_chi2) {
    // Aggregate initialization is positional, so the argument order here must follow the
    // declaration order of the members being filled. Swapping max_gap and cross_night_tolerance
    // would still compile, since both are TimeSpan, and would silently exchange them.
    return UCTPairScoring{ScoreMeasurementThenParticle{
        {max_angular_residual, max_rate_residual, max_gap, cross_night_tolerance}, gate_chi2}};
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Builds the UCTPairScoring class from data_enum_builder, with one class method per scorer, the
// get_name entry and three read-only gate properties. U64 comes in from the file-local namespace.
PyTypeObject* ClassBinding<UCTPairScoring>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = UCTPairScoring;
    // Each from_class type list follows the order of its req names; for gmm that is U64 then
    // double, for n_components and gate_distance. The three properties pass nullptr as the setter.
    // They read max_gap, cross_night_tolerance and max_angular_residual under the Python names
    // continuation_gap, cross_night_tolerance and angular_model_floor.
    return data_enum_builder<S>(
               "UCTPairScoring",
               "Pair-scoring strategy for candidate-span grouping.\n\n"
               "A scorer returns a compatible, incompatible or cannot-judge verdict for a pair of tracklets;\n"
               "missing evidence is an abstention, never an implicit rejection.\n\n"
               "Attributes:\n"
               "    MeasurementSpace: same-sensor continuation of a motion fit without an orbit solve.\n"
               "    ElementRangeOverlap: admissible-region clouds compared in element-range space.\n"
               "    BoundaryValueIOD: Lambert transfers scored by their endpoint velocity residual.\n"
               "    ParticleMahalanobis: propagated particles scored by their Mahalanobis distance.\n"
               "    WeightedParticleMahalanobis: the same marginalized with the hypothesis weights.\n"
               "    GMM: propagated clouds scored with a Gaussian-mixture distance.\n"
               "    JointFitChiSquared: one joint batch fit over both tracklets.\n"
               "    MeasurementThenParticle: the measurement stage, its abstentions to the particle stage.")
        .def(class_method<"default", [](PyObject*) { return S{}; }>({},
                                                                    "Returns the evidence-selected default strategy."))
        .def(class_method<"measurement_space",
                          from_class<S, ScoreMeasurementSpace, double, double, TimeSpan, TimeSpan>>(
            {req("max_angular_residual"), req("max_rate_residual"), req("max_gap"), req("cross_night_tolerance")},
            "Continues a same-sensor great-circle or quadratic motion fit without an orbit solve; residuals are "
            "normalized by the tracklets' fit scatter, leverage, noise floors and rate uncertainty, and cross-night "
            "comparisons are folded by an integer sidereal day."))
        .def(class_method<"element_range_overlap",
                          from_class<S, ScoreElementRangeOverlap, double, double, double, double>>(
            {req("semi_major_axis_tolerance"), req("eccentricity_tolerance"), req("inclination_tolerance"),
             req("min_overlap_fraction")},
            "Compares admissible-region clouds in osculating element-range space, widening each interval by its "
            "tolerance."))
        .def(class_method<"boundary_value_iod", from_class<S, ScoreBoundaryValueIOD, double, U64>>(
            {req("max_velocity_residual"), req("max_pairs")},
            "Scores Lambert boundary-value transfers by their endpoint velocity residual."))
        .def(class_method<"particle_mahalanobis", from_class<S, ScoreParticleMahalanobis, double>>(
            {req("gate_chi2")}, "Scores propagated particles by their combined-covariance Mahalanobis distance."))
        .def(class_method<"weighted_particle_mahalanobis", from_class<S, ScoreWeightedParticleMahalanobis, double>>(
            {req("gate_chi2")},
            "Marginalizes the propagated particle-pair Mahalanobis likelihoods with normalized hypothesis weights; "
            "a cloud with no positive finite weight abstains."))
        .def(class_method<"gmm", from_class<S, ScoreGMM, U64, double>>(
            {req("n_components"), req("gate_distance")}, "Scores propagated clouds with a Gaussian-mixture distance."))
        .def(class_method<"joint_fit_chi_squared", from_class<S, ScoreJointFitChiSquared, double, U64>>(
            {req("gate_chi2"), req("max_pairs")}, "Fits the union of both tracklets in one joint batch fit."))
        .def(class_method<"measurement_then_particle", measurement_then_particle>(
            {req("max_angular_residual"), req("max_rate_residual"), req("max_gap"), req("cross_night_tolerance"),
             req("gate_chi2")},
            "Judges same-sensor pairs by the measurement stage first (its decided verdicts are final); its "
            "abstentions fall through to the particle stage."))
        .def(get_name_entry<S>("Returns the bare strategy name."))
        .property("continuation_gap", gate_getter<&ScoreMeasurementSpace::max_gap>, nullptr,
                  "The largest direct epoch separation the strategy's own time gate admits, or None.")
        .property("cross_night_tolerance", gate_getter<&ScoreMeasurementSpace::cross_night_tolerance>, nullptr,
                  "The folded sidereal-day timing tolerance of the strategy's time gate, or None.")
        .property("angular_model_floor", gate_getter<&ScoreMeasurementSpace::max_angular_residual>, nullptr,
                  "The great-circle model-error floor admitted before any measured scatter is counted (rad), or "
                  "None.")
        .build();
}

// Builds the UCTPairBlocking class. with_members attaches none and same_sensor as ready-made
// values holding BlockNone and BlockSameSensor, so they are read as attributes, while the two sky
// scopes come from class methods.
PyTypeObject* ClassBinding<UCTPairBlocking>::build() {
    using B = UCTPairBlocking;
    // sky_rate_time and sky_rate_time_or_orbit_pole build their variant with its member defaults,
    // which the docstrings quote as numbers. The _with forms instead route the caller's values
    // through B::sky_rate_time and B::sky_rate_time_or_orbit_pole rather than filling the struct
    // directly.
    return with_members<B>(
        data_enum_builder<B>(
            "UCTPairBlocking",
            "Conservative pair-space scope applied before candidate-span pair scoring.\n\n"
            "Attributes:\n"
            "    none: every tracklet pair is eligible; the default.\n"
            "    same_sensor: only pairs of one sensor are eligible.\n"
            "    SkyRateTime: pairs whose sky separation, apparent-rate band and epoch separation are\n"
            "        jointly reachable, cross-sensor and cross-night pairs included.\n"
            "    SkyRateTimeOrOrbitPole: SkyRateTime, or for long gaps orbit-plane normals within the pole\n"
            "        allowance of each other.")
            .def(class_method<"default", [](PyObject*) { return B{}; }>({}, "Returns the default scope."))
            .def(class_method<"sky_rate_time", [](PyObject*) { return B{BlockSkyRateTime{}}; }>(
                {}, "The sky-rate-time scope with its calibrated gates (1800 s, 1800 s, 2.0, 0.003 rad, 20000 km)."))
            .def(class_method<"sky_rate_time_with",
                              [](PyObject*, TimeSpan max_gap, TimeSpan cross_night_tolerance, double reach_factor,
                                 double angular_slack, double min_range) {
                                  // Arguments arrive in the order of the req names, each typed by
                                  // the lambda's parameter list: two TimeSpan values, then three
                                  // doubles.
                                  return B::sky_rate_time(max_gap, cross_night_tolerance, reach_factor, angular_slack,
                                                          min_range);
                              }>(
                {req("max_gap"), req("cross_night_tolerance"), req("reach_factor"), req("angular_slack"),
                 req("min_range")},
                "The sky-rate-time scope with checked gates: max_gap [s; > 0], cross_night_tolerance [s; >= 0, zero "
                "disables cross-night eligibility], reach_factor [>= 1], angular_slack [rad; >= 0], min_range [km; "
                "> 0]."))
            .def(
                class_method<"sky_rate_time_or_orbit_pole", [](PyObject*) { return B{BlockSkyRateTimeOrOrbitPole{}}; }>(
                    {}, "The two-stage scope with its calibrated gates (pole stage: 3 days, 0.02 rad, 2e-6 rad/s)."))
            .def(class_method<"sky_rate_time_or_orbit_pole_with",
                              [](PyObject*, B sky, TimeSpan long_gap, double pole_slack, double pole_drift_rate) {
                                  // sky arrives as a whole UCTPairBlocking value. The docstring
                                  // asks for a SkyRateTime scope; what happens with another
                                  // variant is left to B::sky_rate_time_or_orbit_pole.
                                  return B::sky_rate_time_or_orbit_pole(sky, long_gap, pole_slack, pole_drift_rate);
                              }>(
                {req("sky"), req("long_gap"), req("pole_slack"), req("pole_drift_rate")},
                "Adds the orbit-pole stage to a SkyRateTime scope, whose gates are kept unchanged: long_gap [s; > 0], "
                "pole_slack [rad; >= 0], pole_drift_rate [rad/s; >= 0]."))
            .def(get_name_entry<B>("Returns the bare scope name."))
            .build(),
        {{"none", B{BlockNone{}}}, {"same_sensor", B{BlockSameSensor{}}}});
}

// Builds the UCTSpanAssembly class on the same pattern as UCTPairBlocking. The using-directive is
// needed here for U64 in the from_class lists.
PyTypeObject* ClassBinding<UCTSpanAssembly>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using A = UCTSpanAssembly;
    // with_members attaches chaining and contradiction_split as values holding AssembleChaining
    // and AssembleContradictionSplit. The three parametrized strategies are class methods whose
    // type lists follow their req names, for example TimeSpan, U64, double, U64 for
    // time_ordered_verify. By its docstring, a score_decay of 3600 s weights a pair one hour apart
    // by exp(-1), about 0.37.
    return with_members<A>(
        data_enum_builder<A>(
            "UCTSpanAssembly",
            "Strategy for assembling pair verdicts into disjoint candidate spans.\n\n"
            "Attributes:\n"
            "    chaining: plain chaining of compatible pairs.\n"
            "    contradiction_split: contradiction-aware chaining; the default.\n"
            "    FitCheckSplit: unions refused above a studentized-residual gate.\n"
            "    JointFitVerify: every merge must survive a joint batch orbit fit.\n"
            "    TimeOrderedVerify: JointFitVerify with time-decayed merge priority and a same-sensor cap.")
            .def(class_method<"default", [](PyObject*) { return A{}; }>(
                {}, "Returns the evidence-selected assembly strategy."))
            .def(class_method<"fit_check_split", from_class<A, AssembleFitCheckSplit, double>>(
                {req("k_sigma")},
                "Contradiction-aware chaining that refuses unions whose row-weighted studentized residual exceeds "
                "k_sigma [> 0], then evicts the worst members of spans that still exceed it."))
            .def(class_method<"joint_fit_verify", from_class<A, AssembleJointFitVerify, double, U64>>(
                {req("gate_chi2"), req("max_pairs")},
                "Contradiction-aware chaining in which every merge must also survive a joint batch orbit fit "
                "(gate_chi2 [> 0], at most max_pairs [>= 1] fitting seeds per merge)."))
            .def(class_method<"time_ordered_verify",
                              from_class<A, AssembleTimeOrderedVerify, TimeSpan, U64, double, U64>>(
                {req("score_decay"), req("max_same_sensor_degree"), req("gate_chi2"), req("max_pairs")},
                "JointFitVerify with merge priority decayed by exp(-|dt| / score_decay) and at most "
                "max_same_sensor_degree same-sensor merge edges each way per tracklet."))
            .def(get_name_entry<A>("Returns the bare strategy name."))
            .build(),
        {{"chaining", A{AssembleChaining{}}}, {"contradiction_split", A{AssembleContradictionSplit{}}}});
}

}  // namespace tarvelo::py
