#pragma once
// The coordinate basis of a state covariance. Codes 0 to 5 hold the frame of
// an inertial covariance (only TEME, J2000 and GCRS are inertial), 6 is the
// RIC frame of a reference state, 7 equinoctial elements [a, h, k, p, q, L].
#include <cstdint>
#include <optional>
#include <string>

#include "frames/reference_frame.hpp"

namespace tarvelo::elements {

enum class CovarianceType : std::uint8_t {
    InertialTeme = 0,
    InertialJ2000 = 3,
    InertialGcrs = 4,
    Relative = 6,
    Equinoctial = 7,
};

[[nodiscard]] constexpr bool is_inertial(CovarianceType type) { return static_cast<std::uint8_t>(type) <= 5; }

// The frame of an inertial covariance; nothing for Relative and Equinoctial.
[[nodiscard]] constexpr std::optional<frames::ReferenceFrame> inertial_frame(CovarianceType type) {
    if (!is_inertial(type)) return std::nullopt;
    return static_cast<frames::ReferenceFrame>(static_cast<std::uint8_t>(type));
}

// The inertial covariance type of a frame; nothing for a frame that is not inertial.
[[nodiscard]] constexpr std::optional<CovarianceType> inertial_covariance(frames::ReferenceFrame frame) {
    using frames::ReferenceFrame;
    if (frame != ReferenceFrame::TEME && frame != ReferenceFrame::J2000 && frame != ReferenceFrame::GCRS)
        return std::nullopt;
    return static_cast<CovarianceType>(static_cast<std::uint8_t>(frame));
}

// "Inertial(J2000)", "Relative", "Equinoctial".
[[nodiscard]] inline std::string to_string(CovarianceType type) {
    if (const auto frame = inertial_frame(type)) return "Inertial(" + std::string(frames::to_string(*frame)) + ")";
    return type == CovarianceType::Relative ? "Relative" : "Equinoctial";
}

}  // namespace tarvelo::elements
