#pragma once
// The TEME-to-frame transform of one epoch, built once and applied to many vectors.
#include <expected>
#include <span>

#include "frames/frame_error.hpp"
#include "frames/frame_vectors.hpp"
#include "frames/reference_frame.hpp"
#include "frames/rotations.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::frames {

class TEMEFrameTransform {
public:
    enum class Kind : std::uint8_t {
        Identity,  // target TEME
        Inertial,  // J2000: R r, R v
        Rotating,  // PEF, ITRF: R r, R (v − ω × r)
        TwoStage,  // GCRS: the ITRF rotation, then ITRS to GCRS with ω × r added back
    };

    // TEME: identity. PEF: Rz(GMST82) at the epoch in UT1. ITRF: W·Rz(GMST82) from finals.1980
    // at the UTC date. GCRS: the ITRF rotation, then the transpose of the model-2 GCRS-ITRS
    // matrix on the same UT1 and polar motion with finals.2000's dX, dY (teme_celestial_values).
    // J2000: the frame bias times that GCRS rotation, as one
    // inertial rotation. RIC: "TEMEFrameTransform does not support target frame RIC";
    // data failures: "TEMEFrameTransform missing EOP data: {}".
    [[nodiscard]] static std::expected<TEMEFrameTransform, FrameError> create(const time::ModifiedJulianDate& epoch,
                                                                              ReferenceFrame target);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] const Matrix3& first() const { return first_; }
    [[nodiscard]] const Matrix3& second() const { return second_; }

    // Position and velocity in the target frame; never fails.
    void apply(const Vector3& r, const Vector3& v, Vector3& r_out, Vector3& v_out) const;
    // The position alone (no Earth-rotation term).
    [[nodiscard]] Vector3 apply_position(const Vector3& r) const;
    // apply() pair by pair on the calling thread; the counts must be equal.
    [[nodiscard]] FrameBatch apply(std::span<const Vector3> positions, std::span<const Vector3> velocities) const;

private:
    Kind kind_ = Kind::Identity;
    Matrix3 first_ = Matrix3::Identity();
    Matrix3 second_ = Matrix3::Identity();
};

// The ITRF-to-TEME rotation of one epoch: P (ITRF to PEF) and S (PEF to TEME) from finals.1980.
class ITRFToTEMERotation {
public:
    // Failures "UTC conversion failed: {}" and "IERS Finals 1980 EOP lookup failed at MJD UTC {}: {}".
    [[nodiscard]] static std::expected<ITRFToTEMERotation, FrameError> create(const time::ModifiedJulianDate& epoch);
    ITRFToTEMERotation(const Matrix3& p, const Matrix3& s) : p_(p), s_(s) {}

    // r′ = S (P r); v′ = S (P v) + ω × r′.
    void apply_with_velocity(const Vector3& r, const Vector3& v, Vector3& r_out, Vector3& v_out) const;
    [[nodiscard]] Vector3 apply(const Vector3& r) const { return s_ * (p_ * r); }
    // apply_with_velocity() pair by pair on the calling thread; the counts must be equal.
    [[nodiscard]] FrameBatch apply_with_velocity(std::span<const Vector3> positions,
                                                 std::span<const Vector3> velocities) const;

private:
    Matrix3 p_, s_;
};

}  // namespace tarvelo::frames
