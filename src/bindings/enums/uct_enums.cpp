// OrbitRegime, UCTValidity and UCTIODMethod.
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {
// Describes elements::OrbitRegime with CompareForm::Ordered, a hash taken by HashForm::NameFnv1a,
// and a static from_semi_major_axis that forwards to elements::orbit_regime_from_semi_major_axis.
EnumSpec& EnumBinding<elements::OrbitRegime>::spec() {
    // By the docstring's bounds, a semi-major axis of 42164 km falls in GEO (35000 <= a < 50000).
    // Exactly 8000 km is MEO, because each bound belongs to the upper regime, and -1 or NaN both
    // land in LEO.
    static EnumSpec spec{
        .name = "OrbitRegime",
        .doc =
            "Orbital regime an object belongs to, used to stratify synthesis and reporting.\n\n"
            "A regime stands for the apparent angular rate seen from the ground; it is classified by\n"
            "semi-major axis so that it is defined for an object without observations. Regimes are ordered\n"
            "LEO < MEO < GEO < HEO.\n\n"
            "Attributes:\n"
            "    LEO: a < 8000 km.\n"
            "    MEO: 8000 <= a < 35000 km.\n"
            "    GEO: 35000 <= a < 50000 km.\n"
            "    HEO: a >= 50000 km.",
        .members = member_table<elements::OrbitRegime>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this orbit regime.",
        .compare = CompareForm::Ordered,
        .hash = HashForm::NameFnv1a,
        .extra_methods =
            {
                static_method<"from_semi_major_axis", elements::orbit_regime_from_semi_major_axis>(
                    {req("semi_major_axis")},
                    "Classifies a semi-major axis into its regime.\n\n"
                    "The bounds 8000, 35000 and 50000 km belong to the upper regime. A non-positive or non-finite\n"
                    "semi-major axis is not a physical orbit and shares the one bucket LEO rather than splitting\n"
                    "across the ends of the partition; callers that must reject such a value validate it first."),
            },
    };
    // Because extra_methods registers from_semi_major_axis as a static method, it is called on the
    // class with a plain number and needs no instance.
    return spec;
}

// Describes estimation::UCTValidity with the name, the docstring, the member table and the
// get_name and get_value docstrings only.
EnumSpec& EnumBinding<estimation::UCTValidity>::spec() {
    // The four verdicts are explained only in the docstring; their names and codes come from
    // member_table.
    static EnumSpec spec{
        .name = "UCTValidity",
        .doc =
            "Classifier for the physical validity of an uncorrelated track (UCT).\n\n"
            "Attributes:\n"
            "    LikelyReal: residuals consistent with a real, stable object.\n"
            "    PossibleCrossTag: the track may come from a misassociation between two objects.\n"
            "    PossibleManeuver: dynamics consistent with a manoeuvre or unusual perturbation.\n"
            "    Inconclusive: validity cannot be determined from the available data.",
        .members = member_table<estimation::UCTValidity>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this validity verdict.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this validity verdict.",
    };
    return spec;
}

// Describes estimation::UCTIODMethod on the same pattern as UCTRefinementMethod: no get_value
// docstring, CompareForm::EqualityTypeTest, a dotted repr and a default class method.
EnumSpec& EnumBinding<estimation::UCTIODMethod>::spec() {
    // The default class method returns Auto directly, the variant the docstring names as the
    // default, so the two must change together.
    static EnumSpec spec{
        .name = "UCTIODMethod",
        .doc =
            "Initial-orbit-determination dispatch for the UCT pipeline.\n\n"
            "Explicit multi-tracklet methods still generate admissible-region particles during single-tracklet\n"
            "hypothesis generation and run the selected method once correlation supplies three compatible\n"
            "tracklets.\n\n"
            "Attributes:\n"
            "    Auto: dispatch on observation modality and available data; the default.\n"
            "    Gauss: classical Gauss angles-only IOD over three tracklets.\n"
            "    Lambert: Lambert two-point boundary-value solve.\n"
            "    HerrickGibbs: Herrick-Gibbs three-position velocity estimate.\n"
            "    Laplace: Laplace single-epoch angles-only IOD with angle rates.\n"
            "    DoubleR: double-R iteration over three angles-only observations.\n"
            "    Gooding: Gooding three-observation angles-only IOD.\n"
            "    MultiRevGauss: multi-revolution Gauss dispatch.\n"
            "    KarimiMortari: Karimi-Mortari unified IOD for mixed-modality three-observation inputs.\n"
            "    ARSeed: the best admissible-region particle passed to batch least squares as a warm start.",
        .members = member_table<estimation::UCTIODMethod>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the variant name.",
        .compare = CompareForm::EqualityTypeTest,
        .dotted_repr = true,
        .extra_methods =
            {
                class_method<"default", [](PyObject*) { return estimation::UCTIODMethod::Auto; }>(
                    {}, "Returns the balanced default (``Auto``)."),
            },
    };
    return spec;
}

}  // namespace tarvelo::py
