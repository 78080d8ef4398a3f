// Earth orientation, precession and nutation at an epoch: the epoch is brought to UT1 or TT
// (both for the GCRS-ITRS matrices, TT first) and the core evaluates the model at that date.
#include "bindings/enums/enums.hpp"
#include "bindings/frames/frames.hpp"
#include "bindings/time/time_classes.hpp"
#include "bindings/toolkit/entry.hpp"
#include "bindings/toolkit/module.hpp"
#include "frames/celestial_terrestrial.hpp"
#include "frames/earth_orientation.hpp"
#include "frames/precession_nutation.hpp"

namespace tarvelo::bindings::frames {
namespace {
namespace TARVELO_FILE_LOCAL {

namespace core = tarvelo::frames;
using time::ModifiedJulianDate;
using time::TimeSystem;

// A function of the epoch alone: the epoch is converted to `System` and Fn(date) gives the result.
template <TimeSystem System, auto Fn>
auto at_date(ModifiedJulianDate epoch) {
    // System is fixed at compile time. If the conversion raises, Fn is never called. For example,
    // at_date<ut1, core::earth_rotation_angle> feeds the float UT1 MJD straight to the angle
    // function.
    return Fn(mjd_in(epoch, System));
}

// A matrix of the epoch in TT and the nutation corrections (delta_epsilon, delta_psi).
template <auto Fn>
core::Matrix3 with_corrections(ModifiedJulianDate epoch, double delta_epsilon, double delta_psi) {
    // The Python parameters come in the order (delta_epsilon, delta_psi), but the aggregate is
    // filled delta_psi first. Any reordering of either side must change both together.
    return Fn(mjd_in(epoch, TimeSystem::TT), core::NutationCorrections{delta_psi, delta_epsilon});
}

// The GCRS-ITRS matrix, or its transpose, with the priority's model.
template <bool Transposed>
core::Matrix3 celestial_terrestrial(ModifiedJulianDate epoch, double xp, double yp, double dx, double dy,
                                    PerformancePriority priority) {
    // TT is converted first, so a failure there raises before UT1 is tried.
    const double tt = mjd_in(epoch, TimeSystem::TT);
    // A separate conversion, because the core needs both times.
    const double ut1 = mjd_in(epoch, TimeSystem::UT1);
    // The core takes the priority's underlying value as a uint8_t, not the enum itself.
    const core::Matrix3 m = core::gcrs_to_itrs_matrix(static_cast<std::uint8_t>(priority), tt, ut1, xp, yp, dx, dy);
    // m.transpose() is an expression, not a matrix. Wrapping it in Matrix3 gives both arms of the
    // conditional one type. Since the transpose of a rotation is its inverse, it maps ITRS back to
    // GCRS.
    return Transposed ? core::Matrix3(m.transpose()) : m;
}

// The same with the model of Speed.
template <bool Transposed>
core::Matrix3 celestial_terrestrial_speed(ModifiedJulianDate epoch, double xp, double yp, double dx, double dy) {
    // The unsuffixed Python functions fix the priority at Speed. The *_with_model ones take it as
    // an argument.
    return celestial_terrestrial<Transposed>(epoch, xp, yp, dx, dy, PerformancePriority::Speed);
}

// Takes a float TT MJD, because at_date<tt, ...> converts the epoch before calling.
std::array<double, 2> xy_06(double tt) {
    // The core result is unpacked by structured binding.
    const auto [x, y] = core::xy_06(tt);
    // Repacked as std::array<double, 2>, the form the other two-value results here use.
    return {x, y};
}

// The priority selects the series. Per the doc, Precision uses 2000A and Balanced and Speed use
// 2000B.
std::array<double, 2> nutation(ModifiedJulianDate epoch, PerformancePriority priority) {
    // The epoch is converted to TT here because this function takes a ModifiedJulianDate rather
    // than going through at_date.
    const auto n = core::nutation_2000a(static_cast<std::uint8_t>(priority), mjd_in(epoch, TimeSystem::TT));
    // Returns (delta_psi, delta_epsilon), the reverse of the parameter order of with_corrections.
    return {n.delta_psi, n.delta_epsilon};
}

// Takes a float TT MJD, converted by at_date.
std::array<double, 4> precession_angles(double tt) {
    // These are the same angles that precession_2006 turns into a matrix, so the two functions
    // agree at one epoch.
    const auto p = core::precession_angles_2006(tt);
    // Order (gamb, phib, psib, epsa), as the doc string lists them.
    return {p.gamb, p.phib, p.psib, p.epsa};
}

// The matrix form of precession_angles, evaluated at the same TT.
core::Matrix3 precession_2006(double tt) {
    // The same call as in precession_angles.
    const auto p = core::precession_angles_2006(tt);
    // fw2m builds the matrix from the four angles in the same order.
    return core::fw2m(p.gamb, p.phib, p.psib, p.epsa);
}

// Short aliases for the template arguments in the table below.
constexpr auto tt = TimeSystem::TT;
// The UT1 counterpart of tt.
constexpr auto ut1 = TimeSystem::UT1;

// Namespace-scope storage, so the span returned by epoch_functions stays valid for the whole
// process.
PyMethodDef defs[] = {
    py::function<"get_teme_to_pef_matrix", at_date<ut1, core::teme_to_pef_matrix>>(
        {py::req("epoch")},
        "Returns Rz(GMST), the TEME-to-PEF rotation, with the IAU 1982 Greenwich mean sidereal time of the epoch in "
        "UT1."),
    py::function<"get_teme_to_itrf_matrix",
                 [](ModifiedJulianDate epoch, double xp, double yp) {
                     // Written as a lambda because at_date passes only the date, while this call
                     // also needs xp and yp.
                     return core::teme_to_itrf_matrix(mjd_in(epoch, ut1), xp, yp);
                 }>(
        {py::req("epoch"), py::req("polar_x"), py::req("polar_y")},
        "Returns W(polar_x, polar_y) Rz(GMST), the TEME-to-ITRF rotation at the epoch in UT1 (polar motion in "
        "radians)."),
    py::function<"get_j2000_to_teme_matrix", with_corrections<core::j2000_to_teme_matrix>>(
        {py::req("epoch"), py::req("delta_epsilon"), py::req("delta_psi")},
        "Returns the J2000-to-TEME rotation (IAU 1976 precession, IAU 1980 nutation with the given corrections in "
        "radians, equation of the equinoxes) at the epoch in TT."),
    py::function<"get_1976_precession_matrix", at_date<tt, core::precession_matrix_1976>>(
        {py::req("epoch")}, "Returns the IAU 1976 precession matrix, J2000 to mean of date, at the epoch in TT."),
    py::function<"get_2006_precession_matrix", at_date<tt, precession_2006>>(
        {py::req("epoch")},
        "Returns the IAU 2006 frame bias and precession matrix, GCRS to mean of date, at the epoch in TT."),
    py::function<"get_2006_precession_angles", at_date<tt, precession_angles>>(
        {py::req("epoch")},
        "Returns the IAU 2006 Fukushima-Williams angles (gamb, phib, psib, epsa) in radians at the epoch in TT."),
    py::function<"get_2006_mean_obliquity", at_date<tt, core::mean_obliquity_2006>>(
        {py::req("epoch")}, "Returns the IAU 2006 mean obliquity of the ecliptic in radians at the epoch in TT."),
    py::function<"get_1980_nutation_matrix", with_corrections<core::nutation_matrix_1980>>(
        {py::req("epoch"), py::req("delta_epsilon"), py::req("delta_psi")},
        "Returns the IAU 1980 nutation matrix, mean to true of date, with the corrections (radians) added to the "
        "angles, at the epoch in TT."),
    py::function<"get_nutation", nutation>(
        {py::req("epoch"), py::req("priority")},
        "Returns (dpsi, deps) in radians at the epoch in TT: IAU 2000A for Precision, IAU 2000B "
        "for Balanced and Speed."),
    py::function<"get_era", at_date<ut1, core::earth_rotation_angle>>(
        {py::req("epoch")}, "Returns the Earth rotation angle in [0, 2 pi) at the epoch in UT1."),
    py::function<"get_cio_locator_s06", [](ModifiedJulianDate epoch, double x,
                                           double y) { return core::cio_locator_s06(mjd_in(epoch, tt), x, y); }>(
        {py::req("epoch"), py::req("x"), py::req("y")},
        "Returns the IAU 2006 CIO locator s in radians at the epoch in TT, given the CIP X, Y."),
    py::function<"get_tio_locator_sp00", at_date<tt, core::tio_locator_sp00>>(
        {py::req("epoch")}, "Returns the TIO locator s' in radians at the epoch in TT."),
    py::function<"get_xy_06", at_date<tt, xy_06>>(
        {py::req("epoch")}, "Returns the CIP X, Y in radians of the IAU 2006/2000A series at the epoch in TT."),
    py::function<"get_gcrs_to_itrs_matrix", celestial_terrestrial_speed<false>>(
        {py::req("epoch"), py::req("xp"), py::req("yp"), py::req("dx"), py::req("dy")},
        "Returns M with r_ITRS = M r_GCRS (IAU 2006 Fukushima-Williams precession with IAU 2000B nutation) from the "
        "polar motion and celestial-pole offsets in radians."),
    py::function<"get_gcrs_to_itrs_matrix_with_model", celestial_terrestrial<false>>(
        {py::req("epoch"), py::req("xp"), py::req("yp"), py::req("dx"), py::req("dy"), py::req("priority")},
        "Returns M with r_ITRS = M r_GCRS; Precision uses the IAU 2006/2000A CIP series, Balanced and Speed IAU "
        "2000B."),
    py::function<"get_itrs_to_gcrs_matrix", celestial_terrestrial_speed<true>>(
        {py::req("epoch"), py::req("xp"), py::req("yp"), py::req("dx"), py::req("dy")},
        "Returns the transpose of `get_gcrs_to_itrs_matrix`, mapping ITRS to GCRS."),
    py::function<"get_itrs_to_gcrs_matrix_with_model", celestial_terrestrial<true>>(
        {py::req("epoch"), py::req("xp"), py::req("yp"), py::req("dx"), py::req("dy"), py::req("priority")},
        "Returns the transpose of `get_gcrs_to_itrs_matrix_with_model`, mapping ITRS to GCRS."),
};

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Registration of the module reads its functions from this span.
std::span<PyMethodDef> epoch_functions() {
    using namespace TARVELO_FILE_LOCAL;
    // Converts the whole array implicitly, so every entry of defs is exposed.
    return defs;
}

}  // namespace tarvelo::bindings::frames
