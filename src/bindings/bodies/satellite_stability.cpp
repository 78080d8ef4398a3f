// Satellite.characterize_stability*: the observations are copied, then the periodogram runs
// with the interpreter lock released. The satellite itself is not read.
#include "bindings/bodies/satellite_stability.hpp"

#include "bindings/bodies/satellite_classes.hpp"
#include "bindings/estimation/classes.hpp"
#include "bindings/signatures/attitude_characterization.hpp"
#include "bodies/photometry/periodicity/stability.hpp"

namespace tarvelo::py {
namespace {
namespace TARVELO_FILE_LOCAL {

using Result = std::expected<bodies::AttitudeCharacterization, std::string>;
using Method = Result (*)(const std::vector<bodies::Observation>&, double, double, double, double);

// All three periodogram methods share this one wrapper. Fn picks the algorithm, and the two
// template constants fill in the optional fourth and fifth arguments, so the method rows differ
// only in their template arguments. For example, characterize_stability called without
// max_fractional_error runs with 0.001 and a threshold of 2.0.
template <Method Fn, double DefaultError, double DefaultThreshold>
Result run(PyObject* self, const Args& a) {
    SharedBorrow borrowed(borrow_of<bodies::Satellite>(self));
    // The observations are converted into an owned vector before the lock is released, so the
    // periodogram never reads Python objects.
    const auto observations = a.get<std::vector<bodies::Observation>>(0);
    const double min_period = a.get<double>(1);
    const double max_period = a.get<double>(2);
    // get_or returns the template default when the argument is absent. Indices 3 and 4 follow the
    // order of the opt() entries in each row.
    const double max_fractional_error = a.get_or<double>(3, DefaultError);
    const double threshold = a.get_or<double>(4, DefaultThreshold);
    // The Result is passed back unchanged, error string included.
    return without_gil([&] { return Fn(observations, min_period, max_period, max_fractional_error, threshold); });
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The default texts in the opt() entries repeat the template constants given to run(), so a change
// to one default must be made in both places.
std::array<PyMethodDef, 3> satellite_stability_methods() {
    using namespace TARVELO_FILE_LOCAL;
    // The fifth keyword is threshold_odds_ratio for the string-length method and
    // log_odds_threshold for the other two. run() reads it by position, at index 4, in every case.
    return {
        method<"characterize_stability", run<bodies::characterize_stability, 0.001, 2.0>>(
            {req("observations"), req("min_period"), req("max_period"), opt("max_fractional_error", "0.001"),
             opt("threshold_odds_ratio", "2.0")},
            "String-length periodogram of the observations' reduced visual magnitudes: a period is reported "
            "when its folded light curve is shorter than a shuffled baseline by threshold_odds_ratio. When the "
            "span needs more than 5000 trial periods, the search refines around its best coarse peaks (of the "
            "whole curve and of the nights apart). A curve with samples far off its median (a glint, an eclipse "
            "fade) is judged robustly: see characterize_stability_quasi_periodic_gp."),
        method<"characterize_stability_gregory_loredo", run<bodies::characterize_stability_gregory_loredo, 0.005, 5.0>>(
            {req("observations"), req("min_period"), req("max_period"), opt("max_fractional_error", "0.005"),
             opt("log_odds_threshold", "5.0")},
            "Gregory-Loredo binned-phase periodogram marginalised over 2 to 12 bins: a period is reported when "
            "its log odds against constant brightness exceed log_odds_threshold. Past 5000 trial periods it "
            "refines around its best coarse peaks as characterize_stability does. A curve with samples far off "
            "its median is judged robustly as characterize_stability_quasi_periodic_gp describes."),
        method<"characterize_stability_quasi_periodic_gp",
               run<bodies::characterize_stability_quasi_periodic_gp, 0.01, 5.0>>(
            {req("observations"), req("min_period"), req("max_period"), opt("max_fractional_error", "0.01"),
             opt("log_odds_threshold", "5.0")},
            "Quasi-periodic Gaussian-process periodogram: a period is reported when its log marginal likelihood "
            "beats white noise by log_odds_threshold after a look-elsewhere penalty. When samples lie further than "
            "three robust standard deviations from the median magnitude (a glint, an eclipse fade), the curve "
            "without them is scored first; its best period folds the whole curve, the samples far off that fold "
            "go too, and the curve so cleaned is judged. Only when it shows no period is the whole curve judged "
            "as well; both looks pay a look-elsewhere price of ln 2 on the log odds."),
    };
}

}  // namespace tarvelo::py
