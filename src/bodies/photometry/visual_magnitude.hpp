#pragma once
// Normalising observed visual magnitudes to a standard range and phase angle, and the
// magnitude of a target from its flux relative to a reference (Pogson's relation).
// Ranges in km, phase angles (Sun-target-observer) in rad; no range checks: zero or
// negative ranges and fluxes give infinities or NaN.
namespace tarvelo::bodies {

// Inverse-square fall-off: m - 5 log10(obs_range / std_range).
[[nodiscard]] double normalize_vismag_to_range(double vismag, double obs_range, double std_range);

// The lit fraction of the disc, p(a) = (cos a + 1) / 2 = cos²(a/2) (not the Lambert sphere's
// ((π - a) cos a + sin a) / π): m + 2.5 log10(p(obs) / p(std)).
[[nodiscard]] double normalize_vismag_to_phase(double vismag, double obs_phase, double std_phase);

// Range first, then phase.
[[nodiscard]] double normalize_vismag(double vismag, double obs_range, double std_range, double obs_phase,
                                      double std_phase);

// m_ref - 2.5 log10(target_flux / ref_flux).
[[nodiscard]] double vismag_from_relative_flux(double ref_vismag, double ref_flux, double target_flux);

}  // namespace tarvelo::bodies
