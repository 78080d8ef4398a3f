#pragma once
// Coefficient tables compiled into the library (see PROVENANCE.md beside this file).
namespace tarvelo::bodies::tables {

// One fully normalised spherical-harmonic term C(n, m), S(n, m).
struct NormalisedTerm {
    int n;
    int m;
    double c;
    double s;
};

// Degrees 2..36, every order, ordered by degree then order.
inline constexpr int kGravityTermCount = 700;
extern const NormalisedTerm egm96_normalised[kGravityTermCount];
extern const NormalisedTerm egm2008_normalised[kGravityTermCount];

// NRLMSISE-00 parameter arrays, row-major.
extern const double nrlmsise00_pt[150];
extern const double nrlmsise00_pd[9 * 150];
extern const double nrlmsise00_ps[150];
extern const double nrlmsise00_pdl[2 * 25];
extern const double nrlmsise00_ptl[4 * 100];
extern const double nrlmsise00_pma[10 * 100];
extern const double nrlmsise00_sam[100];
extern const double nrlmsise00_ptm[10];
extern const double nrlmsise00_pdm[8 * 10];
extern const double nrlmsise00_pavgm[10];

}  // namespace tarvelo::bodies::tables
