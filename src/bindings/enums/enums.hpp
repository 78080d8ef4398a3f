#pragma once
// The enumeration bindings: each core enumeration's Python class, so that
// any binding can take or return it through py::extract / py::to_py.
#include "bindings/toolkit/enum_class.hpp"
#include "bodies/gravity/earth_gravity_model.hpp"
#include "common/performance_priority.hpp"
#include "data/data_refresh_mode.hpp"
#include "elements/classification.hpp"
#include "elements/keplerian_type.hpp"
#include "estimation/covariance_type.hpp"
#include "frames/nutation_model.hpp"
#include "frames/reference_frame.hpp"
#include "frames/relative_frame.hpp"
#include "parallel/device_preference.hpp"
#include "time/time_system.hpp"

namespace tarvelo::py {

template <> struct EnumBinding<time::TimeSystem> { static EnumSpec& spec(); };
template <> struct EnumBinding<frames::ReferenceFrame> { static EnumSpec& spec(); };
template <> struct EnumBinding<parallel::DevicePreference> { static EnumSpec& spec(); };
template <> struct EnumBinding<data::DataRefreshMode> { static EnumSpec& spec(); };
template <> struct EnumBinding<PerformancePriority> { static EnumSpec& spec(); };
template <> struct EnumBinding<elements::KeplerianType> { static EnumSpec& spec(); };
template <> struct EnumBinding<elements::Classification> { static EnumSpec& spec(); };
template <> struct EnumBinding<frames::RelativeFrame> { static EnumSpec& spec(); };
template <> struct EnumBinding<frames::NutationModel> { static EnumSpec& spec(); };
template <> struct EnumBinding<estimation::CovarianceType> { static EnumSpec& spec(); };
template <> struct EnumBinding<bodies::EarthGravityModel> { static EnumSpec& spec(); };

}  // namespace tarvelo::py
