/*
 * Builds a 6x6 state covariance from 21 lower-triangle values, and reads those values from a KVN
 * keyword block. ndm_covariance_from_keywords settles the block's frame and reads each element
 * keyword in kilometre units. It requires all 21 elements and passes them to
 * ndm_covariance_from_lower_triangle. That function mirrors the values into a symmetric matrix and
 * validates it through CovarianceMatrix::create, except for Earth-fixed and unmodelled frame
 * types.
 */
#include "schemas/ccsds/ndm_covariance.hpp"

#include <algorithm>

#include "schemas/ccsds/ndm_values.hpp"

namespace tarvelo::schemas::ccsds {

std::expected<elements::CovarianceMatrix, NdmError> ndm_covariance_from_lower_triangle(
    std::span<const double, 21> values, elements::CovarianceType type) {
    Eigen::MatrixXd matrix(6, 6);
    for (int k = 0; k < 21; ++k) {
        // For example, k = 4 maps to row 2, column 1 (CZ_Y), which is written to both (2,1) and
        // (1,2). Diagonal elements are simply written twice.
        const auto [row, column] = lower_triangle_index(k);
        matrix(row, column) = values[k];
        matrix(column, row) = values[k];
    }
    // An Earth-fixed covariance, or one in a frame without a model, is kept as read: the
    // message names its frame, and only a transform of it needs a model of that frame.
    if (type == ITRF_COVARIANCE || type == UNMODELLED_COVARIANCE)
        return elements::CovarianceMatrix{std::move(matrix), type};
    auto covariance = elements::CovarianceMatrix::create(std::move(matrix), type);
    // A matrix that create rejects is reported with create's message as an inconsistent
    // covariance.
    if (!covariance) return std::unexpected(NdmError::inconsistent_covariance(covariance.error()));
    return std::move(*covariance);
}

std::expected<std::optional<NdmCovarianceRead>, NdmError> ndm_covariance_from_keywords(
    const KvnKeywordMap& map, std::string_view metadata_frame) {
    const auto* frame_entry = map.find("COV_REF_FRAME");
    const bool has_element =
        std::ranges::any_of(COVARIANCE_KEYWORDS, [&](std::string_view keyword) { return map.find(keyword); });
    // A block with neither the frame nor any element has no covariance, which is not an error.
    if (!frame_entry && !has_element) return std::nullopt;
    const std::string_view frame_text = frame_entry ? std::string_view(frame_entry->value) : metadata_frame;
    const auto type = read_ndm_covariance_frame(frame_text);
    // An unknown frame text fails before any element is read.
    if (!type) return std::unexpected(type.error());
    std::array<double, 21> values{};
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Kilometre units are expected. For example, k = 6 (CX_DOT_X, row 3, column 0) has one
        // rate axis, so it takes km**2/s.
        const auto value =
            map.optional_f64_in(COVARIANCE_KEYWORDS[k], covariance_element_units(static_cast<int>(k), false));
        if (!value) return std::unexpected(value.error());
        // Once the block has started, any single absent element is an error.
        if (!*value) return std::unexpected(NdmError::missing_field(COVARIANCE_KEYWORDS[k], "omm covariance"));
        values[k] = **value;
    }
    auto covariance = ndm_covariance_from_lower_triangle(values, *type);
    if (!covariance) return std::unexpected(std::move(covariance.error()));
    // The frame text is copied into the result as a std::string.
    return NdmCovarianceRead{std::move(*covariance), std::string(frame_text)};
}

}  // namespace tarvelo::schemas::ccsds
