/*
 * Summarises one sensor's samples per channel. Each public *_audit_statistics function fixes a
 * channel list, and summarise counts correlated and uncorrelated samples. It then pools each
 * channel's present residual values, converting angles to degrees, and reduces every pool with
 * median_and_mad. ingest_delay is always appended last and pooled from all samples. The satellite
 * count is the number of distinct identifiers. The summary's first_epoch is left unset here.
 */
#include "schemas/audit_sample/audit_statistics.hpp"

#include <array>
#include <cmath>
#include <set>
#include <string_view>

#include "math/statistics.hpp"

namespace tarvelo::schemas {

namespace {

// Angles and angle rates are reported in degrees.
constexpr double rad_to_deg = 57.29577951308232;

// The order of a function's channel array sets the order of summary.channels.
enum class Channel : std::uint8_t { Time, Range, RangeRate, Angular, AngularRate, Tdoa };

constexpr std::string_view channel_name(Channel channel) {
    switch (channel) {
        case Channel::Time: return "time";
        case Channel::Range: return "range";
        case Channel::RangeRate: return "range_rate";
        case Channel::Angular: return "angular";
        case Channel::AngularRate: return "angular_rate";
        case Channel::Tdoa: return "tdoa";
    }
    // Only a value outside the enumerators reaches this line.
    return "";
}

std::optional<double> channel_value(Channel channel, const bodies::ObservationResidual& r) {
    // An absent value stays absent; only a present angle is scaled.
    const auto degrees = [](const std::optional<double>& v) { return v ? std::optional(*v * rad_to_deg) : v; };
    switch (channel) {
        case Channel::Time: return r.time;
        case Channel::Range: return r.range;
        case Channel::RangeRate: return r.range_rate;
        case Channel::Angular: return degrees(r.angle);
        case Channel::AngularRate: return degrees(r.angular_rate);
        case Channel::Tdoa: return r.tdoa;
    }
    return std::nullopt;
}

// The residual channels of a kind, followed in every summary by ingest_delay.
AuditSummary summarise(AuditSamples samples, std::span<const Channel> channels) {
    AuditSummary summary;
    std::vector<std::vector<double>> pools(channels.size());
    for (const AuditSample* sample : samples) {
        // An uncorrelated sample adds no residual values, but its ingest delay still enters the
        // ingest_delay pool below.
        if (!sample->residual) {
            ++summary.uncorrelated_observation_count;
            continue;
        }
        ++summary.correlated_observation_count;
        for (std::size_t c = 0; c < channels.size(); ++c)
            if (const auto value = channel_value(channels[c], *sample->residual)) pools[c].push_back(*value);
    }
    for (std::size_t c = 0; c < channels.size(); ++c) {
        // A channel with no values still gets an entry with both fields absent, so channels always
        // has the function's fixed length.
        const auto [bias, mad] = median_and_mad(pools[c]);
        summary.channels.push_back({std::string(channel_name(channels[c])), bias, mad});
    }
    const auto [bias, mad] = median_and_mad(ingest_delay_pool(samples));
    summary.channels.push_back({"ingest_delay", bias, mad});
    summary.observed_satellite_count = count_observed_satellites(samples);
    return summary;
}

}  // namespace

std::pair<std::optional<double>, std::optional<double>> median_and_mad(std::span<const double> values) {
    std::vector<double> finite;
    finite.reserve(values.size());
    // Non-finite values are dropped first: {1, NaN, 3, inf, 10} leaves {1, 3, 10}, with median 3,
    // deviations {2, 0, 7} and MAD 2.
    for (const double v : values)
        if (std::isfinite(v)) finite.push_back(v);
    const auto bias = math::median(finite);
    // An empty finite list has no median, so both results are absent together.
    if (!bias) return {std::nullopt, std::nullopt};
    // A list of its own, so the pool keeps its values.
    std::vector<double> deviations;
    deviations.reserve(finite.size());
    for (const double v : finite) deviations.push_back(std::abs(v - *bias));
    return {bias, math::median(deviations)};
}

std::vector<double> ingest_delay_pool(AuditSamples samples) {
    std::vector<double> pool;
    for (const AuditSample* sample : samples)
        if (sample->ingest_delay) pool.push_back(*sample->ingest_delay);
    return pool;
}

std::uint64_t count_observed_satellites(AuditSamples samples) {
    // The views point into the samples' own strings, which outlive this call; the set keeps each
    // identifier once.
    std::set<std::string_view> ids;
    for (const AuditSample* sample : samples)
        if (sample->satellite_id) ids.insert(*sample->satellite_id);
    return ids.size();
}

AuditSummary doa_audit_statistics(AuditSamples samples) {
    // The static array converts to the span summarise takes, and its order fixes the output order.
    static constexpr std::array channels{Channel::Tdoa};
    return summarise(samples, channels);
}

AuditSummary radar_audit_statistics(AuditSamples samples) {
    static constexpr std::array channels{Channel::Range, Channel::RangeRate, Channel::Angular, Channel::AngularRate};
    return summarise(samples, channels);
}

AuditSummary antenna_audit_statistics(AuditSamples samples) {
    static constexpr std::array channels{Channel::Range,       Channel::RangeRate, Channel::Angular,
                                         Channel::AngularRate, Channel::Tdoa};
    return summarise(samples, channels);
}

AuditSummary telescope_audit_statistics(AuditSamples samples) {
    static constexpr std::array channels{Channel::Time, Channel::Angular, Channel::AngularRate};
    return summarise(samples, channels);
}

}  // namespace tarvelo::schemas
