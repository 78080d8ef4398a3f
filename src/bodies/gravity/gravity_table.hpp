#pragma once
// Spherical-harmonic coefficient tables of the Earth gravity models.
#include <vector>

namespace tarvelo::bodies {

// C and S of one field to `max_degree`, both unnormalised (C(n,0) = -J(n)) and fully
// normalised, each (max_degree + 1)^2 long and row-major: index n * stride + m.
struct GravityTable {
    double mu;      // km^3/s^2
    double radius;  // reference radius, km
    int max_degree;
    int stride;
    std::vector<double> c, s;
    std::vector<double> c_normalised, s_normalised;

    [[nodiscard]] int index(int n, int m) const noexcept { return n * stride + m; }
};

// Process-wide tables, each built on first use and read-only afterwards.
[[nodiscard]] const GravityTable& egm96_table();    // EGM96 to degree 36
[[nodiscard]] const GravityTable& egm2008_table();  // EGM2008 to degree 36
[[nodiscard]] const GravityTable& wgs72_table();    // WGS 72 zonal terms J2..J4

// The built-in Earth field (degree and order 36, mu 398600.4415, radius 6378.136): EGM2008.
[[nodiscard]] inline const GravityTable& earth_gravity_field() { return egm2008_table(); }

// The full normalisation factor N(n, m) with C(n, m) = N(n, m) * Cbar(n, m).
[[nodiscard]] double normalisation_factor(int n, int m);

}  // namespace tarvelo::bodies
