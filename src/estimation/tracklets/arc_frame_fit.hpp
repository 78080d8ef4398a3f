#pragma once
// Angle fits made in a frame whose equator follows the arc. A quadratic in right ascension cannot
// follow a track that passes near a celestial pole, where right ascension swings through half a
// turn in seconds; in the arc's own frame the same track is a smooth along-track angle and a small
// cross-track one. The result is carried back to right ascension and declination at the fit
// epoch, so callers read it as they read the plain fits.
#include <optional>
#include <vector>

#include "estimation/tracklets/polynomial_fit.hpp"

namespace tarvelo::estimation {

struct AngleSample {
    double t;                // s
    double right_ascension;  // rad, unwrapped
    double declination;      // rad
    double sigma;            // rad, on the sky
};

// |cos latitude| floored at 1e-6, so that a longitude's weight stays finite at the poles.
[[nodiscard]] double cos_floor(double latitude);

// Sum of squared sky residuals of a right-ascension and a declination fit over the samples.
[[nodiscard]] double angle_fit_chi_squared(const std::vector<AngleSample>& samples, const PolynomialFit& right_ascension,
                                           const PolynomialFit& declination, double origin);

// Right-ascension and declination quadratics about the fit origin, in the normalised time of
// PolynomialFit, built from the arc-frame fits.
struct ArcFrameFit {
    PolynomialFit right_ascension;
    PolynomialFit declination;
};

// Series of the along- and cross-track angles about `origin` with scale `scale`, each of the lowest
// degree its noise explains, carried back to right ascension and declination (value, rate and
// acceleration at `origin`, covariances through the Jacobian; the cross terms between the two axes
// are dropped). Nothing for fewer than four samples, first and last directions that span no great
// circle, a series that cannot be fitted, or an origin on a celestial pole.
[[nodiscard]] std::optional<ArcFrameFit> arc_frame_fit(const std::vector<AngleSample>& samples, double origin,
                                                       double scale);

}  // namespace tarvelo::estimation
