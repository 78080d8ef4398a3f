#pragma once
// TEME to and from the Earth-fixed frames PEF (IAU 1982 GMST at UT1) and ITRF (GMST plus
// polar motion from finals.1980). Velocities lose ω × r going into the Earth-fixed frames and
// gain it coming back.
#include <expected>
#include <optional>
#include <utility>

#include "eop/finals.hpp"
#include "frames/frame_vectors.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::frames::teme {

// TEME to PEF at a UT1 date (float MJD): Rz(GMST82).
[[nodiscard]] StateRotation to_pef_rotation(double mjd_ut1);
// TEME to ITRF as one fused rotation W·Rz(GMST82).
[[nodiscard]] StateRotation to_itrf_rotation(double mjd_ut1, double xp, double yp);

[[nodiscard]] FrameVectors to_pef(const Vector3& r, const std::optional<Vector3>& v, double mjd_ut1);
[[nodiscard]] FrameVectors from_pef(const Vector3& r, const std::optional<Vector3>& v, double mjd_ut1);

// At a UTC date: UT1 − UTC and polar motion from finals.1980 (loaded on first use); the
// rotation to PEF, then polar motion.
[[nodiscard]] std::expected<FrameVectors, eop::EopError> to_itrf(const Vector3& r, const std::optional<Vector3>& v,
                                                                 double mjd_utc);
[[nodiscard]] std::expected<FrameVectors, eop::EopError> from_itrf(const Vector3& r, const std::optional<Vector3>& v,
                                                                   double mjd_utc);
// to_itrf through a caller-owned finals cache.
[[nodiscard]] std::expected<FrameVectors, eop::EopError> to_itrf_cached(const Vector3& r,
                                                                        const std::optional<Vector3>& v,
                                                                        eop::FinalsCache& cache, double mjd_utc);

// (W, R) with r_ITRF = W·R·r_TEME at a UTC date, or why finals.1980 cannot answer.
[[nodiscard]] std::expected<std::pair<Matrix3, Matrix3>, eop::EopError> teme_to_itrf_rotation(double mjd_utc);

// Batches on the calling thread; the PEF pair is element for element the single-vector
// result, the ITRF pair uses the fused rotation.
[[nodiscard]] FrameBatch to_pef_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1);
[[nodiscard]] FrameBatch from_pef_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1);
[[nodiscard]] FrameBatch to_itrf_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1, double xp,
                                       double yp);
[[nodiscard]] FrameBatch from_itrf_batch(std::span<const Vector3> r, OptionalVelocities v, double mjd_ut1, double xp,
                                         double yp);

}  // namespace tarvelo::frames::teme

namespace tarvelo::frames::pef {
// PEF to TEME at a UT1 date; the velocity gains ω × r in TEME.
[[nodiscard]] FrameVectors to_teme(const Vector3& r, const std::optional<Vector3>& v, double mjd_ut1);
}  // namespace tarvelo::frames::pef
