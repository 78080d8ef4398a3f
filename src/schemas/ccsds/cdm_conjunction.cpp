// A CDM built from two states at the time of closest approach.
#include <fmt/format.h>

#include "frames/ric.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/omm.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

using frames::ReferenceFrame;

// Copies the three components into an Eigen vector so that differences, norms and the rotation can
// use Eigen arithmetic.
Eigen::Vector3d vector_of(const elements::CartesianVector& v) { return {v.x, v.y, v.z}; }

}  // namespace

// The identity fields are set only when tle is non-null. The reference frame is copied from state,
// so the object always names the frame its state is given in.
CDMObjectData CDMObjectData::from_state(const elements::CartesianState& state,
                                        elements::CovarianceMatrix covariance, const elements::TLE* tle) {
    CDMObjectData object;
    if (tle) {
        object.object_designator = std::to_string(tle->satellite_number);
        object.object_name = tle_object_name(*tle);
        object.international_designator = tle_object_id(*tle);
    }
    object.catalog_name = "SATCAT";
    object.ephemeris_name = "NONE";
    object.covariance_method = CDMCovarianceMethod::Calculated;
    object.maneuverable = CDMManeuverable::NotApplicable;
    object.reference_frame = state.reference_frame;
    object.state = state;
    object.covariance = std::move(covariance);
    return object;
}

std::expected<CDM, NdmError> CDM::from_conjunction(const CDMHeader& header, const time::ModifiedJulianDate& tca,
                                                   const elements::CartesianState& state1,
                                                   const elements::CartesianState& state2,
                                                   const elements::CovarianceMatrix& covariance1,
                                                   const elements::CovarianceMatrix& covariance2,
                                                   std::optional<double> collision_probability,
                                                   const elements::TLE* tle1, const elements::TLE* tle2) {
    // The checks run before anything is computed: a shared frame, a frame other than PEF or RIC,
    // and a velocity on each state. The first check that fails decides the error.
    if (state1.reference_frame != state2.reference_frame) {
        return std::unexpected(NdmError::frame_transform(
            fmt::format("conjunction states must share a frame; got {} and {}", frames::to_string(state1.reference_frame),
                        frames::to_string(state2.reference_frame))));
    }
    if (state1.reference_frame == ReferenceFrame::PEF || state1.reference_frame == ReferenceFrame::RIC)
        return std::unexpected(NdmError::unsupported_frame(frames::to_string(state1.reference_frame)));
    if (!state1.velocity) return std::unexpected(NdmError::frame_transform("state1 has no velocity"));
    if (!state2.velocity) return std::unexpected(NdmError::frame_transform("state2 has no velocity"));
    // dr and dv point from object 1 to object 2 in the frame the two states share. Their norms
    // become the miss distance and the relative speed.
    const Eigen::Vector3d dr = vector_of(state2.position) - vector_of(state1.position);
    const Eigen::Vector3d dv = vector_of(*state2.velocity) - vector_of(*state1.velocity);
    // The rotation is built from object 1's position and velocity, so the relative vectors end up
    // on object 1's RTN axes. A failure passes its text on as a frame_transform error.
    const auto rotation = frames::ric_rotation(vector_of(state1.position), vector_of(*state1.velocity));
    if (!rotation) return std::unexpected(NdmError::frame_transform(rotation.error().text));
    // Each covariance is converted to the Relative type about its own state, using the original
    // frame before any move out of TEME.
    auto relative1 = covariance1.to_type(elements::CovarianceType::Relative, state1);
    if (!relative1) return std::unexpected(NdmError::frame_transform(relative1.error()));
    auto relative2 = covariance2.to_type(elements::CovarianceType::Relative, state2);
    if (!relative2) return std::unexpected(NdmError::frame_transform(relative2.error()));
    // SGP4 gives TEME, which a CDM may not carry: such states are written in EME2000. The
    // relative values above are the same in either frame, and the covariances are in RTN.
    const auto cdm_state = [](const elements::CartesianState& state) -> std::expected<elements::CartesianState, NdmError> {
        if (state.reference_frame != ReferenceFrame::TEME) return state;
        auto moved = state.to_reference_frame(ReferenceFrame::J2000, PerformancePriority::Precision);
        if (!moved) return std::unexpected(NdmError::frame_transform(moved.error().text));
        return *moved;
    };
    // Both states are moved only after every relative quantity has been taken from the original
    // vectors. A failed move returns before the CDM is built.
    auto written1 = cdm_state(state1);
    if (!written1) return std::unexpected(std::move(written1.error()));
    auto written2 = cdm_state(state2);
    if (!written2) return std::unexpected(std::move(written2.error()));
    CDM cdm;
    cdm.header = header;
    cdm.relative_metadata.tca = tca;
    // For example, dr = (3, 4, 0) km gives a miss distance of 5 km.
    cdm.relative_metadata.miss_distance = dr.norm();
    cdm.relative_metadata.relative_speed = dv.norm();
    const Eigen::Vector3d rtn_position = *rotation * dr;
    const Eigen::Vector3d rtn_velocity = *rotation * dv;
    cdm.relative_metadata.relative_position = RtnVector{rtn_position.x(), rtn_position.y(), rtn_position.z()};
    cdm.relative_metadata.relative_velocity = RtnVector{rtn_velocity.x(), rtn_velocity.y(), rtn_velocity.z()};
    cdm.relative_metadata.collision_probability = collision_probability;
    // A TEME input ends up recorded as J2000 here, because from_state copies the frame of the
    // moved state.
    cdm.object1 = CDMObjectData::from_state(*written1, std::move(*relative1), tle1);
    cdm.object2 = CDMObjectData::from_state(*written2, std::move(*relative2), tle2);
    return cdm;
}

}  // namespace tarvelo::schemas::ccsds
