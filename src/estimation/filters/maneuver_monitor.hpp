#pragma once
// Per-sensor two-sided CUSUM of a filter's standardised innovations, one accumulator pair per
// measurement channel, decayed with elapsed time: a read-only diagnostic that flags the
// signature of an unmodelled manoeuvre and never changes the filter.
#include <array>
#include <optional>
#include <string>
#include <unordered_map>

#include <Eigen/Core>

#include "bodies/sensor/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::estimation {

struct SensorManeuverMonitor {
    time::ModifiedJulianDate last_epoch;
    std::array<double, 8> positive{};  // upper CUSUM per channel, >= 0
    std::array<double, 8> negative{};  // lower CUSUM per channel, >= 0
    std::array<std::optional<time::ModifiedJulianDate>, 8> channel_epochs{};
    double score = 0.0;  // max(0, all 16 accumulators) after the last update
    // Epoch of the first update whose score reached the threshold. The verdict stays when the
    // evidence decays afterwards (a filter that has absorbed the burn brings its innovations
    // back, and its score back to 0): only a reset forgets it.
    std::optional<time::ModifiedJulianDate> detection_epoch;
};

class ManeuverMonitor {
public:
    static constexpr double DECAY_TIME = 3600.0;          // s; a gap this long clears the evidence
    static constexpr double FULL_WEIGHT_SPACING = 6.0;     // s; closer samples count in proportion
    static constexpr double SLACK = 1.0;                   // CUSUM reference value, in sigmas
    static constexpr double DETECTION_THRESHOLD = 12.0;

    // Feeds the innovation ν and its covariance S of one processed observation (in TEME). An
    // elapsed time that cannot be measured (the stored epoch has no conversion into the
    // observation's time system) counts as a full decay and a full-weight sample; the
    // conversion's text is kept in last_time_error() and the update goes on.
    void update(const bodies::Observation& observation, const Eigen::VectorXd& innovation,
                const Eigen::MatrixXd& innovation_covariance);

    [[nodiscard]] std::optional<double> score(const std::string& sensor_id) const;
    // Whether the sensor's score has reached the threshold since the last reset.
    [[nodiscard]] bool detected(const std::string& sensor_id) const;
    [[nodiscard]] std::optional<time::ModifiedJulianDate> detection_epoch(const std::string& sensor_id) const;
    [[nodiscard]] const SensorManeuverMonitor* sensor(const std::string& sensor_id) const;
    [[nodiscard]] const std::optional<std::string>& last_time_error() const { return last_time_error_; }
    void reset();

private:
    // Elapsed seconds from `from` to `to` in `to`'s time system, max(·, 0) with NaN as 0, or
    // nothing when `from` cannot be converted.
    [[nodiscard]] std::optional<double> elapsed(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to);

    std::unordered_map<std::string, SensorManeuverMonitor> sensors_;
    std::optional<std::string> last_time_error_;
};

}  // namespace tarvelo::estimation
