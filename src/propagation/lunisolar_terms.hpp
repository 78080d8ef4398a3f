#pragma once
// The luni-solar terms of the deep-space theories (SDP4 and PPT3): the geometry of
// one perturbing body (Sun or Moon) against the satellite's orbit, the coefficients
// of its long-period periodics and its secular rates. The units are the caller's:
// the mean motion divided into the body's coefficient fixes them.

namespace tarvelo::propagation::lunisolar {

// Cosines and sines of the body's argument (g), inclination (i) and node (h)
// relative to the satellite's node.
struct BodyOrientation {
    double cosg, sing, cosi, sini, cosh, sinh;
};

// The satellite's inclination and argument of perigee, and its eccentricity.
struct OrbitOrientation {
    double cosim, sinim, cosomm, sinomm, em;
};

// Intermediate products of one body.
struct BodyTerms {
    double s1, s2, s3, s4, s5, s6, s7;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};

// `s3` is the body's coefficient divided by the satellite's mean motion.
[[nodiscard]] BodyTerms body_terms(const BodyOrientation& body, const OrbitOrientation& orbit, double s3) noexcept;

// Coefficients of one body's long-period periodics.
struct Periodics {
    double e2, e3, i2, i3, l2, l3, l4, gh2, gh3, gh4, h2, h3;
};

// `emsq` is the satellite's eccentricity squared, `ze` the eccentricity of the body's orbit.
[[nodiscard]] Periodics periodics(const BodyTerms& b, double emsq, double ze) noexcept;

// One body's periodic changes of eccentricity, inclination, mean longitude,
// argument of perigee plus node, and node (times sin i).
struct PeriodicSums {
    double e, i, l, gh, h;
};

// The periodics at the body's mean anomaly `zm`.
[[nodiscard]] PeriodicSums periodic_sums(const Periodics& p, double zm, double ze) noexcept;

// One body's secular rates; `gh` and `h` are the rates of argument of perigee plus
// node and of node times sin i, before the caller's low-inclination treatment.
struct SecularRates {
    double dedt, didt, dmdt, gh, h;
};

// `zn` is the body's mean motion.
[[nodiscard]] SecularRates secular_rates(const BodyTerms& b, double emsq, double zn) noexcept;

}  // namespace tarvelo::propagation::lunisolar
