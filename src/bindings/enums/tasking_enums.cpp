// SensorOptimizer, CreditKind, CoverageMetric, PcSampleMotion, the sensor-schedule settings
// SensorTaskProvenance, SensorDowntimeStrategy and SensorSlotSelectionHeuristic, and HBRShape.
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

// Each spec in this file is a function-local static built on the first call and returned by
// reference. Each carries a name, a docstring, the member table and a get_name docstring, and none
// sets get_value_doc or compare.
EnumSpec& EnumBinding<events::SensorOptimizer>::spec() {
    // The braces build the spec in place, and member_table<events::SensorOptimizer>() runs only
    // during this first initialization.
    static EnumSpec spec{
        .name = "SensorOptimizer",
        .doc =
            "Which optimizer builds the soft band of a sensor schedule.\n\n"
            "Every variant places every feasible task of priority at most K (the hard band); the variant\n"
            "chooses how the soft band (priority above K) is filled to maximise the total scheduled effect\n"
            "weight.\n\n"
            "Attributes:\n"
            "    Greedy: greedy priority insertion refined by a bounded local-search pass; the default.\n"
            "    EffectWeighted: a deterministic simulated-annealing search over the soft-band insertion\n"
            "        order, seeded by SplitMix64 with a seed that is a pure function of the inputs; never\n"
            "        scores below Greedy.\n"
            "    ConstraintProgramming: an exact branch-and-bound with constraint propagation over the\n"
            "        soft-band placements; optimal where the instance is small enough to search\n"
            "        exhaustively; never scores below Greedy.",
        .members = member_table<events::SensorOptimizer>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this optimizer.",
    };
    return spec;
}

// CreditKind is the only spec in this file that names a hash form. It uses HashForm::Code, the
// same form labelled gives the proximity enumerations, while the other specs here leave .hash at
// EnumSpec's default.
EnumSpec& EnumBinding<events::CreditKind>::spec() {
    // .hash comes after .get_name_doc because designated initializers must follow EnumSpec's field
    // order; moving it earlier would not compile.
    static EnumSpec spec{
        .name = "CreditKind",
        .doc =
            "How a committed observation earned its credit toward one effect.\n\n"
            "One observation may credit several effects; every credit of an achieved effect carries a kind.\n"
            "The kinds are listed by how directly the look served the effect.\n\n"
            "Attributes:\n"
            "    Dedicated: tasked for this effect; the default kind.\n"
            "    Contributing: tasked for a different effect on the same target, substituting under the\n"
            "        look lattice (a dwell covers a sample, a sample covers a resolve).\n"
            "    Collateral: tasked for a different target that caught this target in the field of view;\n"
            "        credits sample demand only.\n"
            "    Opportunistic: placed by the backfill pass over otherwise idle sensor time.",
        .members = member_table<events::CreditKind>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this credit kind.",
        .hash = HashForm::Code,
    };
    return spec;
}

// Following the docstring's formula, a satellite seen by k = 3 placed sensors adds 3 + bonus*3
// under MultiSensorCoverage, since C(3,2) = 3. With a bonus of 0.5, that satellite adds 4.5.
EnumSpec& EnumBinding<events::CoverageMetric>::spec() {
    static EnumSpec spec{
        .name = "CoverageMetric",
        .doc =
            "Scalar scored at each candidate location when mapping sensor coverage.\n\n"
            "Every metric is derived from the same access windows, so switching the metric propagates\n"
            "nothing again.\n\n"
            "Attributes:\n"
            "    UniqueSatellitesCovered: count of distinct satellites with at least the required number of\n"
            "        access windows; the default.\n"
            "    PassCount: total number of access windows over all satellites.\n"
            "    TotalAccessTime: summed access-window duration over all satellites (s).\n"
            "    MultiSensorCoverage: co-detection score: each satellite contributes k + bonus*C(k,2), k\n"
            "        being the number of placed sensors that see it.\n"
            "    UniqueThenAccessTime: most distinct covered satellites first, ties broken by the summed\n"
            "        access duration over the covered satellites (s).\n"
            "    TotalVisibilitiesThenAccessTime: like UniqueThenAccessTime, but each placed sensor's covered\n"
            "        count is summed instead of united, tie-broken by summed covered dwell.",
        .members = member_table<events::CoverageMetric>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this coverage metric.",
    };
    return spec;
}

// A two-member enumeration. Like the rest of this file, it gets a get_name docstring but no hash
// or compare setting, so both stay at EnumSpec's defaults.
EnumSpec& EnumBinding<events::PcSampleMotion>::spec() {
    static EnumSpec spec{
        .name = "PcSampleMotion",
        .doc =
            "Relative-motion model used by the Monte Carlo probability-of-collision estimator to carry each\n"
            "sampled state pair through the encounter.\n\n"
            "Attributes:\n"
            "    LinearRelative: rectilinear relative motion at the mean relative velocity; samples relative\n"
            "        position only and scores a closed-form minimum miss distance; the default.\n"
            "    TwoBody: two-body propagation of each sampled six-dimensional state across the encounter\n"
            "        window; the only mode that samples velocity covariance.",
        .members = member_table<events::PcSampleMotion>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this relative-motion model.",
    };
    return spec;
}

// Only the two member names and their docstring come from this spec. The docstring's point that
// provenance is stored, not derived from priority, concerns the scheduler's values rather than
// this binding.
EnumSpec& EnumBinding<events::SensorTaskProvenance>::spec() {
    static EnumSpec spec{
        .name = "SensorTaskProvenance",
        .doc =
            "Why a scheduled sensor task sits on the timeline.\n\n"
            "Provenance is stored, not derived from priority: a soft-band demand task is still Goal.\n\n"
            "Attributes:\n"
            "    Goal: placed to serve expanded demand; the default provenance.\n"
            "    Backfill: placed by the backfill post-pass to use otherwise idle sensor time.",
        .members = member_table<events::SensorTaskProvenance>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this provenance.",
    };
    return spec;
}

// Three strategies listed in the member table. Hybrid is described in terms of the other two,
// running one RedundantCollection pass before UntaskedObjectCoverage.
EnumSpec& EnumBinding<events::SensorDowntimeStrategy>::spec() {
    static EnumSpec spec{
        .name = "SensorDowntimeStrategy",
        .doc =
            "Strategy for using sensor time that remains idle after demand is placed.\n\n"
            "Demand outranks backfill under every strategy.\n\n"
            "Attributes:\n"
            "    RedundantCollection: further looks at the targets the run already committed, in turn.\n"
            "    UntaskedObjectCoverage: one look per demand target that received none, stalest first.\n"
            "    Hybrid: one pass of RedundantCollection, then UntaskedObjectCoverage.",
        .members = member_table<events::SensorDowntimeStrategy>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this downtime strategy.",
    };
    return spec;
}

// Two heuristics. The spec is shaped like the others here and adds no methods or properties.
EnumSpec& EnumBinding<events::SensorSlotSelectionHeuristic>::spec() {
    static EnumSpec spec{
        .name = "SensorSlotSelectionHeuristic",
        .doc =
            "How the scheduler picks one access slot for a task when several are feasible.\n\n"
            "Attributes:\n"
            "    EarliestFeasible: the earliest feasible slot; the default.\n"
            "    MinimumSlew: the feasible slot that adds the least repointing cost on its sensor.",
        .members = member_table<events::SensorSlotSelectionHeuristic>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this slot-selection heuristic.",
    };
    return spec;
}

// By the docstring's definitions, SquareEquivalentArea has side s with s squared equal to pi*HBR
// squared, so its half-side is about 0.886*HBR. For HBR = 10 m that gives roughly 8.86 m, against
// 10 m for Square.
EnumSpec& EnumBinding<events::HBRShape>::spec() {
    static EnumSpec spec{
        .name = "HBRShape",
        .doc =
            "Hard-body region shape for the 2D probability-of-collision integral.\n\n"
            "The covariance is rotated to its principal axes first, so a square region integrates in closed\n"
            "form as a product of two normal-CDF differences.\n\n"
            "Attributes:\n"
            "    Circle: hard-body disk of radius HBR; the default.\n"
            "    Square: axis-aligned square of half-side HBR.\n"
            "    SquareEquivalentArea: axis-aligned square with the area of the HBR disk.",
        .members = member_table<events::HBRShape>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this hard-body shape.",
    };
    // Returned by reference, so enum_type<events::HBRShape> and every later caller see this one
    // spec object.
    return spec;
}

}  // namespace tarvelo::py
