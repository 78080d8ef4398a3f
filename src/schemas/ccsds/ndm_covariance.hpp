#pragma once
// State covariance blocks of the CCSDS messages: 21 lower-triangle elements of
// the symmetric 6x6 matrix over (x, y, z, x_dot, y_dot, z_dot), row by row.
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "elements/covariance_matrix.hpp"
#include "schemas/ccsds/kvn_keyword_map.hpp"
#include "schemas/ccsds/ndm_error.hpp"

namespace tarvelo::schemas::ccsds {

// The element keywords in lower-triangle order; element k lies at row i, the
// largest with i(i+1)/2 <= k, and column k - i(i+1)/2.
inline constexpr std::array<std::string_view, 21> COVARIANCE_KEYWORDS = {
    "CX_X",         "CY_X",         "CY_Y",         "CZ_X",         "CZ_Y",         "CZ_Z",         "CX_DOT_X",
    "CX_DOT_Y",     "CX_DOT_Z",     "CX_DOT_X_DOT", "CY_DOT_X",     "CY_DOT_Y",     "CY_DOT_Z",     "CY_DOT_X_DOT",
    "CY_DOT_Y_DOT", "CZ_DOT_X",     "CZ_DOT_Y",     "CZ_DOT_Z",     "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"};

// (row, column) of lower-triangle element k.
[[nodiscard]] constexpr std::pair<int, int> lower_triangle_index(int k) {
    int row = 0;
    while ((row + 1) * (row + 2) / 2 <= k) ++row;
    return {row, k - row * (row + 1) / 2};
}

// The unit of lower-triangle element k, by how many of its two axes are rates:
// position-position, position-velocity, velocity-velocity. The CDM gives them in
// metres, the OEM and OMM in kilometres.
[[nodiscard]] constexpr std::string_view covariance_element_units(int k, bool metres) {
    constexpr std::array<std::string_view, 3> M = {"m**2", "m**2/s", "m**2/s**2"};
    constexpr std::array<std::string_view, 3> KM = {"km**2", "km**2/s", "km**2/s**2"};
    const auto [row, column] = lower_triangle_index(k);
    const std::size_t rates = static_cast<std::size_t>((row >= 3) + (column >= 3));
    return metres ? M[rates] : KM[rates];
}

[[nodiscard]] std::expected<elements::CovarianceMatrix, NdmError> ndm_covariance_from_lower_triangle(
    std::span<const double, 21> values, elements::CovarianceType type);

// A covariance read in its block's frame, with the frame text it was read from.
struct NdmCovarianceRead {
    elements::CovarianceMatrix covariance;
    std::string frame_text;
};

// The covariance of a keyword block. COV_REF_FRAME is optional in the standard:
// without it the covariance lies in the metadata's frame, `metadata_frame` (the
// REF_FRAME text). Nothing when the block has neither COV_REF_FRAME nor any element;
// otherwise all 21 elements are required.
[[nodiscard]] std::expected<std::optional<NdmCovarianceRead>, NdmError> ndm_covariance_from_keywords(
    const KvnKeywordMap& map, std::string_view metadata_frame);

}  // namespace tarvelo::schemas::ccsds
