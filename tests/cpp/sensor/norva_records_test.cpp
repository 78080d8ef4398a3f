/*
 * Checks that apply_calibration_overrides changes a sensor only when the table has an entry under
 * its id. It replaces the noises that entry carries and leaves the others untouched.
 */
#include <gtest/gtest.h>

#include "bodies/sensor/norva_records.hpp"

namespace {

using tarvelo::bodies::apply_calibration_overrides;
using tarvelo::bodies::SensorCalibration;
using tarvelo::bodies::Sensor;

TEST(CalibrationOverrides, ReplaceOnlyTheNoisesCarriedForThatSensor) {
    Sensor telescope = Sensor::make(1e-6);
    telescope.id = "scope";
    std::map<std::string, SensorCalibration> table;
    table["other"] = SensorCalibration{"other", 5.0};
    // Only an entry keyed "other" exists, so the sensor keeps its noise.
    apply_calibration_overrides(telescope, table);
    EXPECT_EQ(telescope.angular_noise, 1e-6);

    table["scope"] = SensorCalibration{"scope", 0.001, 0.2};
    apply_calibration_overrides(telescope, table);
    // The calibration's angular value is stored multiplied by the factor shown.
    EXPECT_DOUBLE_EQ(*telescope.angular_noise, 0.001 * 0.017453292519943295);
    EXPECT_EQ(telescope.range_noise, 0.2);  // set although no optical channel uses it
    EXPECT_FALSE(telescope.range_rate_noise);
    // An empty table leaves the earlier override in place.
    apply_calibration_overrides(telescope, {});
    EXPECT_EQ(telescope.range_noise, 0.2);
}

}  // namespace
