/*
 * Provides the four Earth model records, each a function-local static built on its accessor's
 * first call and shared by reference afterwards. wgs_72 takes everything from the WGS 72
 * constants. wgs_84 pairs the WGS 84 radius and mu with the EGM96 table and its own zonal values.
 * egm_96 and egm_2008 take radius and mu from their own tables, and all three share one flattening
 * constant.
 */
#include "bodies/earth_model.hpp"

#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

constexpr double kWgs84Flattening = 0.0033528106647474805;

}  // namespace

const EarthModel& wgs_72() {
    using namespace constants;
    static const EarthModel model{wgs72_table(), WGS72_RADIUS, WGS72_MU, WGS72_J2, WGS72_J3, WGS72_J4,
                                  0.003352779454167505};
    return model;
}

const EarthModel& wgs_84() {
    using namespace constants;
    static const EarthModel model{egm96_table(), WGS84_RADIUS, WGS84_MU, 0.001082629989052, -2.53241e-06,
                                  -1.61989e-06, kWgs84Flattening};
    return model;
}

const EarthModel& egm_96() {
    static const EarthModel model{egm96_table(), egm96_table().radius, egm96_table().mu, 0.00108262668355315,
                                  -2.53265648533224e-06, -1.619621591367e-06, kWgs84Flattening};
    return model;
}

const EarthModel& egm_2008() {
    static const EarthModel model{egm2008_table(), egm2008_table().radius, egm2008_table().mu, 0.0010826358542068,
                                  -2.53215306865e-06, -1.61998168565e-06, kWgs84Flattening};
    return model;
}

EarthModelAccessor earth_model_accessor(EarthGravityModel model) {
    // EGM96, and any value outside the enumeration, falls through to egm_96.
    switch (model) {
        case EarthGravityModel::EGM2008: return &egm_2008;
        case EarthGravityModel::WGS84: return &wgs_84;
        case EarthGravityModel::EGM96: break;
    }
    return &egm_96;
}

const EarthModel& earth_model(EarthGravityModel model) { return earth_model_accessor(model)(); }

}  // namespace tarvelo::bodies
