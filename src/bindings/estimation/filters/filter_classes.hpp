/*
 * Declares the ClassBinding specialisations whose static build() creates the Python type for each
 * sequential filter, for SigmaPointParameters and for three result records. The records default
 * their basis tag to Equinoctial. The core-based filters and the adaptive estimator also set that
 * tag explicitly when they build a record, while the sampled filters' covariance uses InertialTeme
 * instead.
 */
#pragma once
// The Python classes of the sequential filters and their results. A result object holds a copy
// of the core record and the covariance type that tags its states.
#include "bindings/toolkit/type_builder.hpp"
#include "elements/covariance_type.hpp"
#include "estimation/filters/adaptive_orbit_estimator/adaptive_orbit_estimator.hpp"
#include "estimation/filters/ensemble_kalman_filter.hpp"
#include "estimation/filters/extended_kalman_filter.hpp"
#include "estimation/filters/particle_filter.hpp"
#include "estimation/filters/kalman_common.hpp"
#include "estimation/filters/unscented_kalman_filter.hpp"

namespace tarvelo::py {

struct FilterStateRecord {
    estimation::FilterState state;
    elements::CovarianceType covariance_type = elements::CovarianceType::Equinoctial;
};
// Built by last_step for the core-based filters and for the adaptive estimator, each time with the
// step copied out of the core.
struct FilterStepRecord {
    estimation::FilterStepResult step;
    elements::CovarianceType covariance_type = elements::CovarianceType::Equinoctial;
};
// Returned by filter_access::solve for core-based filters, which tags it Equinoctial explicitly.
struct FilterResultRecord {
    estimation::FilterResult result;
    elements::CovarianceType covariance_type = elements::CovarianceType::Equinoctial;
};

// These are declarations only; each build() is defined alongside its class's bindings.
template <> struct ClassBinding<FilterStateRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<FilterStepRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<FilterResultRecord> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::ExtendedKalmanFilter> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::UnscentedKalmanFilter> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::SigmaPointParameters> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::EnsembleKalmanFilter> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::ParticleFilter> { static PyTypeObject* build(); };
template <> struct ClassBinding<estimation::AdaptiveOrbitEstimator> { static PyTypeObject* build(); };

}  // namespace tarvelo::py
