#include "schemas/ccsds/ndm_covariance.hpp"

#include "schemas/ccsds/ndm_values.hpp"

namespace tarvelo::schemas::ccsds {

std::expected<elements::CovarianceMatrix, NdmError> ndm_covariance_from_lower_triangle(
    std::span<const double, 21> values, elements::CovarianceType type) {
    Eigen::MatrixXd matrix(6, 6);
    for (int k = 0; k < 21; ++k) {
        const auto [row, column] = lower_triangle_index(k);
        matrix(row, column) = values[k];
        matrix(column, row) = values[k];
    }
    // An Earth-fixed covariance, or one in a frame without a model, is kept as read: the
    // message names its frame, and only a transform of it needs a model of that frame.
    if (type == ITRF_COVARIANCE || type == UNMODELLED_COVARIANCE)
        return elements::CovarianceMatrix{std::move(matrix), type};
    auto covariance = elements::CovarianceMatrix::create(std::move(matrix), type);
    if (!covariance) return std::unexpected(NdmError::inconsistent_covariance(covariance.error()));
    return std::move(*covariance);
}

std::expected<std::optional<elements::CovarianceMatrix>, NdmError> ndm_covariance_from_keywords(
    const KvnKeywordMap& map) {
    const auto* frame_entry = map.find("COV_REF_FRAME");
    if (!frame_entry) return std::nullopt;
    const auto type = read_ndm_covariance_frame(frame_entry->value);
    if (!type) return std::unexpected(type.error());
    std::array<double, 21> values{};
    for (std::size_t k = 0; k < values.size(); ++k) {
        const auto value =
            map.optional_f64_in(COVARIANCE_KEYWORDS[k], covariance_element_units(static_cast<int>(k), false));
        if (!value) return std::unexpected(value.error());
        if (!*value) return std::unexpected(NdmError::missing_field(COVARIANCE_KEYWORDS[k], "omm covariance"));
        values[k] = **value;
    }
    return ndm_covariance_from_lower_triangle(values, *type);
}

}  // namespace tarvelo::schemas::ccsds
