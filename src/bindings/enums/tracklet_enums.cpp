// TrackletModality, UCTObservability, UCTRefinementMethod, TrackletOrphanReason,
// AssociationConfidence and NorvaObservationType.
#include <string>

#include "bindings/enums/enums.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

// The integer of the classes whose core order runs from high to low: Low 0 up to High 2.
template <typename E>
long rising(E value) {
    // Mirrors a three-step scale: a core value of 0 becomes 2, 1 stays 1 and 2 becomes 0, so
    // applying it twice gives back the input. Values outside 0 to 2 land outside that range too;
    // for example 3 gives -1.
    return 2 - static_cast<long>(value);
}

// The lower-case text of a modality, its form in JSON payloads.
std::string json_text(PyObject* self) {
    // extract pulls the core enumerator out of the Python object, and to_string gives its name.
    // The name is copied into a mutable std::string so that the loop below can edit it in place.
    std::string text(estimation::to_string(extract<estimation::NorvaObservationType>(self)));
    // Only the ASCII capitals A to Z are shifted, by plain arithmetic with no locale involved.
    // Digits, punctuation and all other bytes pass through unchanged, so a text such as "Doa"
    // comes out as "doa".
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Describes estimation::TrackletModality. Like every spec here, it is a function-local static that
// is built on the first call and then returned by reference.
EnumSpec& EnumBinding<estimation::TrackletModality>::spec() {
    // The docstring's remarks on admissible-region and IOD paths are carried to Python as text
    // only; nothing in this binding acts on the modality.
    static EnumSpec spec{
        .name = "TrackletModality",
        .doc =
            "Measurement modality common to every observation in a ``Tracklet``.\n\n"
            "It drives the choice between admissible-region processing and direct initial orbit\n"
            "determination downstream.\n\n"
            "Attributes:\n"
            "    OpticalAngles: optical angles only; range and range-rate unobserved; admissible-region path.\n"
            "    Radar: range, range-rate and angles; enough for direct algebraic IOD.\n"
            "    Bistatic: bistatic or passive-RF observations carrying TDOA and optionally FDOA.\n"
            "    AngleRates: optical angles with reported angular rates; Laplace's method can seed IOD.\n"
            "    RangeOnly: range without pointing; forms and screens on the range track, seeds no orbit.\n"
            "    DopplerOnly: range-rate without pointing or range; same standing as RangeOnly.",
        .members = member_table<estimation::TrackletModality>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this tracklet modality.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer code for this tracklet modality.",
    };
    return spec;
}

// Describes estimation::UCTObservability with the name, the docstring, the member table and the
// get_name and get_value docstrings, and sets no further options.
EnumSpec& EnumBinding<estimation::UCTObservability>::spec() {
    static EnumSpec spec{
        .name = "UCTObservability",
        .doc =
            "Observability status of an uncorrelated track (UCT) against a sensor pass.\n\n"
            "Attributes:\n"
            "    Confirmed: geometrically confirmed within the sensor's field of view.\n"
            "    Possible: may be observable depending on attitude, obscuration or sensitivity.\n"
            "    Unavailable: not observable (geometry, Earth shadow, or out of range).",
        .members = member_table<estimation::UCTObservability>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this observability status.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer code for this observability status.",
    };
    return spec;
}

// Describes estimation::UCTRefinementMethod. It sets no get_value_doc, chooses
// CompareForm::EqualityTypeTest and a dotted repr, and adds a default class method.
EnumSpec& EnumBinding<estimation::UCTRefinementMethod>::spec() {
    // The default class method returns BLS directly, which is the same variant the docstring marks
    // as Default. Changing one without the other makes them disagree.
    static EnumSpec spec{
        .name = "UCTRefinementMethod",
        .doc =
            "Estimator used to refine each candidate after IOD.\n\n"
            "Attributes:\n"
            "    BLS: iterated Gauss-Newton batch least squares; recommended for archived processing. Default.\n"
            "    UKF: unscented Kalman filter; for strongly nonlinear measurement models or realtime use.\n"
            "    EKF: extended Kalman filter; cheapest sequential estimator, adequate for small post-IOD\n"
            "        residuals.",
        .members = member_table<estimation::UCTRefinementMethod>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the variant name.",
        .compare = CompareForm::EqualityTypeTest,
        .dotted_repr = true,
        .extra_methods = {class_method<"default", [](PyObject*) { return estimation::UCTRefinementMethod::BLS; }>(
            {}, "Returns the balanced default (``BLS``).")},
    };
    return spec;
}

// Describes estimation::TrackletOrphanReason. It compares with CompareForm::RefusedOrder, hashes
// with HashForm::Code, and adds an is_retryable method.
EnumSpec& EnumBinding<estimation::TrackletOrphanReason>::spec() {
    static EnumSpec spec{
        .name = "TrackletOrphanReason",
        .doc =
            "Why tracklet formation could not place an observation in an arc.\n\n"
            "A retryable orphan may still join an arc once its neighbours arrive and belongs in the next\n"
            "batch; a terminal one would be filtered identically forever.\n\n"
            "Attributes:\n"
            "    UnsupportedMeasurement: no measurement axis formation can segment along. Terminal.\n"
            "    ConflictingDelivery: two deliveries shared an observation id but disagreed on content.\n"
            "        Terminal.\n"
            "    ArcBelowMinimum: segmented into a group that never reached the minimum arc length.\n"
            "        Retryable.\n"
            "    Unsegmented: motion continuity admitted the observation to no group. Retryable.",
        .members = member_table<estimation::TrackletOrphanReason>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this orphan reason.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer code for this orphan reason.",
        .compare = CompareForm::RefusedOrder,
        .hash = HashForm::Code,
        .extra_methods = {method<"is_retryable",
                                 [](PyObject* self) {
                                     // Delegates to the core estimation::is_retryable on the
                                     // extracted enumerator. The Terminal and Retryable marks in
                                     // the docstring above describe that function, so they must be
                                     // kept in step with it.
                                     return estimation::is_retryable(extract<estimation::TrackletOrphanReason>(self));
                                 }>({}, "Whether the orphan may still join an arc once its neighbours arrive.")},
    };
    return spec;
}

// Describes bodies::AssociationConfidence. The using-directive makes rising visible to the member
// table below.
EnumSpec& EnumBinding<bodies::AssociationConfidence>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    // member_table receives rising, which reverses the core order High, Medium, Low. As a result
    // the numbers climb with confidence, as the docstring states: Low 0, Medium 1, High 2.
    static EnumSpec spec{
        .name = "AssociationConfidence",
        .doc =
            "Confidence level for an observation-to-object association.\n\n"
            "Numeric values increase with confidence.\n\n"
            "Attributes:\n"
            "    High: strong match across multiple metrics; association is reliable.\n"
            "    Medium: partial or ambiguous match; should be reviewed before acting on.\n"
            "    Low: weak or speculative match; treat with caution.",
        .members = member_table<bodies::AssociationConfidence>(rising<bodies::AssociationConfidence>),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this confidence level.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer code for this confidence level.",
    };
    return spec;
}

// Describes estimation::NorvaObservationType. The using-directive brings json_text into scope.
EnumSpec& EnumBinding<estimation::NorvaObservationType>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    // No get_value_doc is set. Instead, json_text is registered as an extra method named
    // get_value, so the value offered to Python is the lower-case text and not an integer.
    static EnumSpec spec{
        .name = "NorvaObservationType",
        .doc =
            "Sensor modality of a Norva observation.\n\n"
            "Its value (from `get_value`) is the lower-case text used for the modality in JSON payloads.\n\n"
            "Attributes:\n"
            "    Optical: passive optical measurement (right ascension / declination angles).\n"
            "    Radar: active radar measurement (range and/or range-rate).\n"
            "    Doa: direction-of-arrival RF measurement (azimuth / elevation angles).\n"
            "    Rf: single-sensor passive RF measurement (monostatic line-of-sight range-rate).",
        .members = member_table<estimation::NorvaObservationType>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this observation type.",
        .extra_methods = {method<"get_value", json_text>({},
                                                         "Returns the lower-case JSON text of this observation type.")},
    };
    return spec;
}

// Describes estimation::BLSTerminationReason with only a get_name docstring: there is no get_value
// docstring, no compare or hash choice and no extra method.
EnumSpec& EnumBinding<estimation::BLSTerminationReason>::spec() {
    static EnumSpec spec{
        .name = "BLSTerminationReason",
        .doc =
            "Reason a batch least-squares solve stopped.\n\n"
            "Attributes:\n"
            "    Converged: the fit reached a stationary, statistically credible solution.\n"
            "    DampingExhausted: every damped trial was outside the valid model domain.\n"
            "    IterationLimit: the iteration ceiling was reached while the fit was still improving.\n"
            "    Stalled: the solve stopped without a credible stationary point.",
        .members = member_table<estimation::BLSTerminationReason>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this termination reason.",
    };
    return spec;
}

// Describes estimation::EstimationFilterMode on the same pattern as BLSTerminationReason: the
// name, the docstring, the member table and a get_name docstring only.
EnumSpec& EnumBinding<estimation::EstimationFilterMode>::spec() {
    static EnumSpec spec{
        .name = "EstimationFilterMode",
        .doc =
            "Operating mode of a self-relaxing sequential estimator.\n\n"
            "Attributes:\n"
            "    Nominal: accepting observations and tracking normally.\n"
            "    Recovering: sustained rejection triggered recovery; candidate orbits are being scored over\n"
            "        the rejected span.\n"
            "    Failing: no single candidate explains the rejected span; several hypotheses are carried.",
        .members = member_table<estimation::EstimationFilterMode>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this filter mode.",
    };
    return spec;
}

// Describes estimation::OrbitDeterminationQuality. Like AssociationConfidence, it passes rising to
// member_table, so High carries the largest number (2) and Low the smallest (0).
EnumSpec& EnumBinding<estimation::OrbitDeterminationQuality>::spec() {
    using namespace TARVELO_FILE_LOCAL;
    // The docstring's reading that higher means better rests on that reversal. If the core
    // enumerator order changes, rising changes the numbers Python sees with it.
    static EnumSpec spec{
        .name = "OrbitDeterminationQuality",
        .doc =
            "Quality classification for an orbit determination solution.\n\n"
            "Higher quality means more observations, better residuals and smaller position uncertainty.\n\n"
            "Attributes:\n"
            "    High: well-determined orbit; low position uncertainty, many observations.\n"
            "    Medium: moderately constrained orbit; acceptable for routine tasking.\n"
            "    Low: poorly constrained orbit; large uncertainty, use with caution.",
        .members = member_table<estimation::OrbitDeterminationQuality>(rising<estimation::OrbitDeterminationQuality>),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this quality level.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer code for this quality level.",
    };
    return spec;
}

}  // namespace tarvelo::py
