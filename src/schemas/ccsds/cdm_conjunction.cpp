// A CDM built from two states at the time of closest approach.
#include <fmt/format.h>

#include "frames/ric.hpp"
#include "schemas/ccsds/cdm.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

using frames::ReferenceFrame;

Eigen::Vector3d vector_of(const elements::CartesianVector& v) { return {v.x, v.y, v.z}; }

// The covariance in the RIC axes of `reference`. An inertial covariance must be
// expressed in the reference state's own frame; a relative one is kept.
std::expected<estimation::CovarianceMatrix, std::string> relative_covariance(
    const estimation::CovarianceMatrix& covariance, const elements::CartesianState& reference) {
    using estimation::CovarianceType;
    if (covariance.type == CovarianceType::Relative) return covariance;
    if (covariance.matrix.rows() < 6 || covariance.matrix.cols() < 6)
        return std::unexpected(fmt::format("to_type requires at least a 6x6 covariance, got {}", covariance.matrix.rows()));
    if (!estimation::inertial_covariance(reference.reference_frame)) {
        return std::unexpected(fmt::format("reference_state must be in an inertial frame (TEME, J2000, GCRS); got {}",
                                           frames::to_string(reference.reference_frame)));
    }
    if (covariance.type == CovarianceType::Equinoctial)
        return std::unexpected(std::string("an equinoctial covariance has no RIC form here"));
    if (estimation::inertial_frame(covariance.type) != reference.reference_frame) {
        return std::unexpected(fmt::format("covariance frame {} differs from the reference state's frame {}",
                                           frames::to_string(*estimation::inertial_frame(covariance.type)),
                                           frames::to_string(reference.reference_frame)));
    }
    const std::optional<Eigen::Vector3d> velocity =
        reference.velocity ? std::optional(vector_of(*reference.velocity)) : std::nullopt;
    const auto rotation = frames::ric_rotation(vector_of(reference.position), velocity);
    if (!rotation) return std::unexpected(rotation.error().text);
    const Eigen::Matrix<double, 6, 6> r6 = frames::ric_rotation_6(*rotation);
    Eigen::MatrixXd rotated = covariance.matrix;
    rotated.topLeftCorner<6, 6>() = r6 * covariance.matrix.topLeftCorner<6, 6>() * r6.transpose();
    return estimation::CovarianceMatrix{std::move(rotated), CovarianceType::Relative};
}

}  // namespace

CDMObjectData CDMObjectData::from_state(const elements::CartesianState& state,
                                        estimation::CovarianceMatrix covariance) {
    CDMObjectData object;
    object.object_designator = "0";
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
                                                   const estimation::CovarianceMatrix& covariance1,
                                                   const estimation::CovarianceMatrix& covariance2,
                                                   std::optional<double> collision_probability) {
    if (state1.reference_frame != state2.reference_frame) {
        return std::unexpected(NdmError::frame_transform(
            fmt::format("conjunction states must share a frame; got {} and {}", frames::to_string(state1.reference_frame),
                        frames::to_string(state2.reference_frame))));
    }
    if (state1.reference_frame == ReferenceFrame::PEF || state1.reference_frame == ReferenceFrame::RIC)
        return std::unexpected(NdmError::unsupported_frame(frames::to_string(state1.reference_frame)));
    if (!state1.velocity) return std::unexpected(NdmError::frame_transform("state1 has no velocity"));
    if (!state2.velocity) return std::unexpected(NdmError::frame_transform("state2 has no velocity"));
    const Eigen::Vector3d dr = vector_of(state2.position) - vector_of(state1.position);
    const Eigen::Vector3d dv = vector_of(*state2.velocity) - vector_of(*state1.velocity);
    const auto rotation = frames::ric_rotation(vector_of(state1.position), vector_of(*state1.velocity));
    if (!rotation) return std::unexpected(NdmError::frame_transform(rotation.error().text));
    auto relative1 = relative_covariance(covariance1, state1);
    if (!relative1) return std::unexpected(NdmError::frame_transform(relative1.error()));
    auto relative2 = relative_covariance(covariance2, state2);
    if (!relative2) return std::unexpected(NdmError::frame_transform(relative2.error()));
    CDM cdm;
    cdm.header = header;
    cdm.relative_metadata.tca = tca;
    cdm.relative_metadata.miss_distance = dr.norm();
    cdm.relative_metadata.relative_speed = dv.norm();
    const Eigen::Vector3d rtn_position = *rotation * dr;
    const Eigen::Vector3d rtn_velocity = *rotation * dv;
    cdm.relative_metadata.relative_position = RtnVector{rtn_position.x(), rtn_position.y(), rtn_position.z()};
    cdm.relative_metadata.relative_velocity = RtnVector{rtn_velocity.x(), rtn_velocity.y(), rtn_velocity.z()};
    cdm.relative_metadata.collision_probability = collision_probability;
    cdm.object1 = CDMObjectData::from_state(state1, std::move(*relative1));
    cdm.object2 = CDMObjectData::from_state(state2, std::move(*relative2));
    return cdm;
}

}  // namespace tarvelo::schemas::ccsds
