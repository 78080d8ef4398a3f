/*
 * TEMEFrameTransform::create resolves Earth-orientation data once for a target frame and stores a
 * Kind with up to two matrices. apply then switches on that Kind for every vector, with no further
 * lookups. ITRFToTEMERotation holds Wᵀ and Rz(−GMST82) from finals.1980 and rotates ITRF states
 * into TEME, adding ω × r there. Both batch forms run their single-pair methods through
 * apply_pairs.
 */
#include "frames/teme_frame_transform.hpp"

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "frames/celestial_terrestrial.hpp"
#include "frames/earth_orientation.hpp"
#include "frames/epoch_values.hpp"
#include "frames/state_rotation.hpp"
#include "time/sidereal_time.hpp"

namespace tarvelo::frames {
namespace {

// Calls fn(r, v, r_out, v_out) for every pair, results in input order.
template <typename Apply>
FrameBatch apply_pairs(std::span<const Vector3> positions, std::span<const Vector3> velocities, Apply&& fn) {
    // The outputs are sized from positions and velocities are read at the same index, so
    // velocities must hold at least as many entries.
    FrameBatch out{std::vector<Vector3>(positions.size()), std::vector<Vector3>(positions.size())};
    for (std::size_t i = 0; i < positions.size(); ++i)
        fn(positions[i], velocities[i], out.positions[i], (*out.velocities)[i]);
    return out;
}

FrameError missing_data(const std::string& cause) {
    return FrameError::earth_orientation("TEMEFrameTransform missing EOP data: " + cause);
}

std::expected<Finals1980EpochValues, std::string> finals1980_at(const time::ModifiedJulianDate& epoch) {
    const auto values = finals1980_values_of(epoch);
    // Only the message is kept, for missing_data to prefix.
    if (!values) return std::unexpected(values.error().message());
    return *values;
}

}  // namespace

std::expected<TEMEFrameTransform, FrameError> TEMEFrameTransform::create(const time::ModifiedJulianDate& epoch,
                                                                         ReferenceFrame target) {
    TEMEFrameTransform t;
    switch (target) {
        case ReferenceFrame::TEME:
            return t;
        case ReferenceFrame::PEF: {
            const auto ut1 = epoch.to_system(time::TimeSystem::UT1);
            if (!ut1) return std::unexpected(missing_data(ut1.error().message()));
            // The Rotating kind stores just the matrix; apply supplies the ω × r term.
            t.kind_ = Kind::Rotating;
            t.first_ = teme_to_pef_matrix(float_mjd(*ut1));
            return t;
        }
        case ReferenceFrame::ITRF: {
            const auto e = finals1980_at(epoch);
            if (!e) return std::unexpected(missing_data(e.error()));
            t.kind_ = Kind::Rotating;
            t.first_ = teme_to_itrf_matrix(e->mjd_ut1, e->xp, e->yp);
            return t;
        }
        case ReferenceFrame::J2000:
        case ReferenceFrame::GCRS: {
            const auto values = teme_celestial_values(epoch);
            if (!values) return std::unexpected(missing_data(values.error().message()));
            const Finals1980EpochValues& e = values->teme;
            t.first_ = teme_to_itrf_matrix(e.mjd_ut1, e.xp, e.yp);
            // The transposed celestial-to-terrestrial matrix goes from ITRS to GCRS, while first_
            // holds the TEME-to-ITRF step.
            t.second_ = celestial_to_terrestrial(2, values->celestial).matrix.transpose();
            if (target == ReferenceFrame::GCRS) {
                t.kind_ = Kind::TwoStage;
                return t;
            }
            // The J2000 of the state transforms: the frame bias on GCRS, one inertial rotation.
            t.kind_ = Kind::Inertial;
            // Folds the bias, ITRS-to-GCRS and TEME-to-ITRF into one matrix, so apply uses no
            // Earth-rotation term for J2000. This matches teme_to_j2000 in the state transforms.
            t.first_ = gcrs_to_j2000_bias() * t.second_ * t.first_;
            t.second_ = Matrix3::Identity();
            return t;
        }
        // RIC breaks out to the UnsupportedFrame error below.
        case ReferenceFrame::RIC:
            break;
    }
    return std::unexpected(FrameError{FrameError::Kind::UnsupportedFrame,
                                      fmt::format("TEMEFrameTransform does not support target frame {}",
                                                  to_string(target))});
}

void TEMEFrameTransform::apply(const Vector3& r, const Vector3& v, Vector3& r_out, Vector3& v_out) const {
    switch (kind_) {
        case Kind::Identity:
            r_out = r;
            v_out = v;
            return;
        case Kind::Inertial:
            r_out = first_ * r;
            v_out = first_ * v;
            return;
        case Kind::Rotating:
            r_out = first_ * r;
            v_out = first_ * (v - omega_cross(r));
            return;
        case Kind::TwoStage: {
            const Vector3 r_itrf = first_ * r;
            // ω × r is removed in TEME before the ITRF rotation and ω × r_itrf is added back after
            // it, so the Earth-fixed velocity is only an intermediate.
            const Vector3 v_itrf = first_ * (v - omega_cross(r));
            r_out = second_ * r_itrf;
            v_out = second_ * (v_itrf + omega_cross(r_itrf));
            return;
        }
    }
}

Vector3 TEMEFrameTransform::apply_position(const Vector3& r) const {
    switch (kind_) {
        case Kind::Identity: return r;
        case Kind::TwoStage: return second_ * (first_ * r);
        // Inertial and Rotating both reduce to first_ * r for positions.
        default: return first_ * r;
    }
}

FrameBatch TEMEFrameTransform::apply(std::span<const Vector3> positions, std::span<const Vector3> velocities) const {
    return apply_pairs(positions, velocities, [this](const auto& r, const auto& v, auto& ro, auto& vo) {
        apply(r, v, ro, vo);
    });
}

std::expected<ITRFToTEMERotation, FrameError> ITRFToTEMERotation::create(const time::ModifiedJulianDate& epoch) {
    const auto utc = utc_date(epoch);
    // A UTC conversion failure is returned exactly as utc_date built it.
    if (!utc) return std::unexpected(utc.error());
    const auto e = finals1980_epoch_values(*utc);
    if (!e)
        return std::unexpected(FrameError::earth_orientation(fmt::format(
            "IERS Finals 1980 EOP lookup failed at MJD UTC {}: {}", text::plain(*utc), e.error().message())));
    // Rz(−GMST82) undoes the TEME-to-PEF rotation Rz(GMST82), and Wᵀ undoes polar motion.
    return ITRFToTEMERotation(pef_to_itrf_matrix(e->xp, e->yp).transpose(), rz(-time::gmst_1982(e->mjd_ut1)));
}

void ITRFToTEMERotation::apply_with_velocity(const Vector3& r, const Vector3& v, Vector3& r_out,
                                             Vector3& v_out) const {
    r_out = s_ * (p_ * r);
    // ω × r′ is added in TEME after both rotations, the reverse of TEMEFrameTransform's Rotating
    // kind.
    v_out = s_ * (p_ * v) + omega_cross(r_out);
}

FrameBatch ITRFToTEMERotation::apply_with_velocity(std::span<const Vector3> positions,
                                                   std::span<const Vector3> velocities) const {
    return apply_pairs(positions, velocities, [this](const auto& r, const auto& v, auto& ro, auto& vo) {
        apply_with_velocity(r, v, ro, vo);
    });
}

}  // namespace tarvelo::frames
