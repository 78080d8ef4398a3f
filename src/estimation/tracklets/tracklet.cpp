/*
 * Builds tracklet records. make derives a hash identifier from the sensor and observation ids, and
 * an attribution from the observed-satellite tags, before it takes ownership of both. The epoch
 * accessors read the first and last stored observations.
 */
#include "estimation/tracklets/tracklet.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "common/fnv1a.hpp"

namespace tarvelo::estimation {
namespace {

// Mixed in before every part after the first, so that ("ab", "c") and ("a", "bc") differ.
constexpr unsigned char PART_SEPARATOR = 0x1F;

}  // namespace

std::string tracklet_id(std::string_view sensor_id, const std::vector<bodies::Observation>& observations) {
    std::uint64_t hash = fnv1a::of_text(sensor_id);
    for (const auto& observation : observations) {
        // Each observation id follows its own separator byte, so even an empty id changes the
        // hash. The {:016x} format zero-pads the result to 16 digits.
        hash = fnv1a::add_text(fnv1a::add_byte(hash, PART_SEPARATOR), observation.id);
    }
    return fmt::format("{:016x}", hash);
}

std::optional<std::string> tracklet_attribution(const std::vector<bodies::Observation>& observations) {
    const std::string* candidate = nullptr;
    for (const auto& observation : observations) {
        if (!observation.observed_satellite_id) continue;
        if (candidate == nullptr) {
            // The pointer aims into the observations, which the loop does not change; the tag is
            // copied out at the end. Example: tags A, none, A give A; tags A then B give nothing
            // at once.
            candidate = &*observation.observed_satellite_id;
        } else if (*observation.observed_satellite_id != *candidate) {
            return std::nullopt;
        }
    }
    if (candidate == nullptr) return std::nullopt;
    return *candidate;
}

Tracklet Tracklet::make(std::string sensor_id, std::vector<bodies::Observation> observations,
                        TrackletModality modality) {
    Tracklet tracklet;
    // Both values are derived before sensor_id and observations are moved from below. The reverse
    // order would hash and scan moved-from values.
    tracklet.id = tracklet_id(sensor_id, observations);
    tracklet.satellite_id = tracklet_attribution(observations);
    tracklet.sensor_id = std::move(sensor_id);
    tracklet.observations = std::move(observations);
    tracklet.modality = modality;
    return tracklet;
}

std::optional<time::ModifiedJulianDate> Tracklet::start_epoch() const {
    if (observations.empty()) return std::nullopt;
    return observations.front().epoch();
}

std::optional<time::ModifiedJulianDate> Tracklet::end_epoch() const {
    if (observations.empty()) return std::nullopt;
    return observations.back().epoch();
}

std::optional<std::expected<time::TimeSpan, time::EopError>> Tracklet::duration() const {
    if (observations.empty()) return std::nullopt;
    return observations.back().epoch().sub(observations.front().epoch());
}

}  // namespace tarvelo::estimation
