"""Each submodule receives its members in a fixed order; members land subsystem by subsystem."""
import pytest

import _tarvelo

ROSTER = {
    "constants": [
        "ARCSECONDS_TO_RADIANS", "RADIANS_TO_ARCSECONDS", "DEG_TO_RAD", "DEFAULT_ANGULAR_NOISE_DEG",
        "DEFAULT_ANGULAR_NOISE_RAD", "DEFAULT_RANGE_NOISE_KM", "DEFAULT_RANGE_RATE_NOISE_KM_PER_S",
        "MILLIARCSECONDS_TO_RADIANS", "TENTH_MICROARCSECOND_TO_RADIANS", "TURNAS",
        "EARTH_ROTATION_RATE_RAD_PER_SEC", "WGS72_RADIUS", "WGS72_MU", "WGS72_J2", "WGS84_RADIUS", "WGS84_MU",
        "SECONDS_PER_DAY", "MINUTES_PER_DAY", "XPDOTP", "SPEED_OF_LIGHT_KM_PER_S", "SOLAR_VISMAG", "AU_KM",
        "G0_M_S2", "G0_KM_S2", "MAD_TO_SIGMA", "AUDIT_STATUS_NOISE_RATIO", "AUDIT_STATUS_BIAS_MARGIN_K",
        "B_STAR_TO_B_TERM",
    ],
    "data": [
        "get_data_dir", "set_data_dir", "load_data_files", "ensure_data_file", "data_refresh_pending",
        "Finals1980Fields", "Finals1980", "Finals2000Fields", "Finals2000", "SpaceWeatherFields", "SpaceWeather",
        "TarVeloData",
    ],
    "bodies": [
        "Sensor", "SensorCalibrationLimits", "SensorConstraints", "RegimePopulation", "ConfusableCluster",
        "SparsePopulation", "SyntheticCorpusConfig", "SyntheticCorpus", "SensorSteeringConstraints", "Satellite",
        "GroundStation", "SensorNetwork", "SensorSchedulingContext", "Constellation", "Tank", "TankConnection",
        "Thruster", "ManeuverLimits", "LaunchSite", "LaunchStage", "LaunchVehicle", "Sun", "Moon", "Earth",
        "EarthModel", "AtmosphereModel", "Transmitter", "BistaticLinkBudget", "acceleration_point_mass",
        "acceleration_zonal", "acceleration_third_body", "acceleration_spherical_harmonics",
        "solid_earth_tide_acceleration", "normalize_vismag", "normalize_vismag_to_range",
        "normalize_vismag_to_phase", "vismag_from_relative_flux",
    ],
    "catalogs": [
        "TLECatalog",
    ],
    "enums": [
        "AdmissibleRegionSampling", "AssociationConfidence", "BLSTerminationReason", "BurnExecutionMode",
        "CDMCovarianceMethod", "CDMManeuverable", "CelestialBody", "NorvaObservationType", "Classification",
        "CorrectionStage", "CorrectorForm", "CoverageMetric", "CovarianceType", "CreditKind", "DataRefreshMode",
        "DevicePreference", "DragModel", "EarthGravityModel", "EphemerisSource", "EstimationFilterMode", "HBRShape",
        "IntegratorType", "InterceptEndgame", "InterpolationMethod", "KeplerianType", "LaunchInterceptMode",
        "LaunchScenarioKind", "ManeuverObjective", "MeanElementTheory", "NutationModel", "OEMFormat",
        "OrbitDeterminationQuality", "OrbitRegime", "PcSampleMotion", "PerformancePriority", "ReferenceFrame",
        "RelativeEvent", "RelativeOrbitFamily", "RelativeFrame", "ResamplingStrategy", "SDAMissionEffect",
        "SensorDowntimeStrategy", "SensorOptimizer", "SensorTaskProvenance", "SensorPlatform",
        "SensorSlotSelectionHeuristic", "TargetDirection", "SensorTaskType", "TimeSystem", "TrackletFormation",
        "TrackletModality", "TrackletOrphanReason", "UCTExpansionMethod", "UCTIODMethod", "UCTPairBlocking",
        "UCTPairScoring", "UCTSpanAssembly", "UCTObservability", "UCTRefinementMethod", "UCTValidity",
    ],
    "estimation": [
        "AssociationConfig", "BatchLeastSquares", "CollectionAssociationReport", "Covariance", "CovarianceMatrix",
        "EnsembleKalmanFilter", "ExtendedKalmanFilter", "FilterState", "FilterStepResult", "FilterResult",
        "Observation", "SignalMeasurement", "ObservationAssociation", "ObservationCollection",
        "ObservationResidual", "OrbitDeterminationReport", "ParticleFilter", "ProcessNoise", "TrackCoverageFrame",
        "TrackCoverageReport", "TrackletAssociation", "TrackletAssociationConfig", "TrackletCorrelation",
        "TrackletCorrelationReport", "TrackletFormationConfig", "TrackletFormationReport", "TrackletResidual",
        "DoubleRIOD", "GaussIOD", "GoodingIOD", "HerrickGibbsIOD", "KarimiMortariIOD", "LambertIOD",
        "LambertSolution", "LaplaceIOD", "MultiRevGaussIOD", "AdaptiveOrbitEstimator", "SigmaPointParameters",
        "InnovationGateEscalation", "UCTCandidate", "UCTCandidateGenerator", "UCTCandidateReport",
        "UCTGenerationDiagnostics", "UCTCandidateGroupingConfig", "UCTCandidateGroupingReport",
        "UCTGroupingStageDurations", "UCTLeftoverRecovery", "UCTRefinementConfig", "UCTTrackletGrouper",
        "UCTVerificationTally", "UCTScreeningReport", "UnscentedKalmanFilter",
    ],
    "events": [
        "CloseApproach", "CloseApproachReport", "CoverageGrid", "FieldOfViewCandidate", "FieldOfViewReport",
        "HorizonAccess", "HorizonAccessReport", "LaunchIntercept", "LaunchInterceptReport", "CoOrbitalScreenConfig",
        "LaunchScreenConfig", "LaunchDispersion", "PcRefinementConfig", "LaunchWindow", "WindowSweepConfig",
        "WindowInjectionEnvelope", "WindowReachableSet", "WindowIntercept", "LaunchWindowReport",
        "LaunchWindowSweep", "screen_launch_intercepts", "refine_launch_intercept_pc", "sweep_launch_window",
        "ScenarioConfig", "BurnDispersion", "NewLaunchConfig", "LaunchScenarioReport", "LaunchScenario",
        "NewLaunchScenario", "InsertionConfig", "LaunchInsertion", "co_orbital_intercept",
        "high_velocity_intercept", "new_launch_into_suspected_orbit", "insert_onto_orbit", "ManeuverEvent",
        "ManeuverReport", "MonteCarloPcSettings", "MonteCarloPcResult", "PcReport", "PcSensitivitySettings",
        "PcSensitivity", "ProximityEvent", "ProximityReport", "SensorAccess", "SensorAccessReport",
        "SensorPlacementReport", "SeparationEvent", "SensorTask", "SensorTaskRequest", "SDAEffectRequest",
        "ScheduledSensorTask", "UnscheduledSensorTask", "SensorSchedule", "SensorSchedulingOptions",
        "AchievedEffect", "UCTValidityReport",
    ],
    "time": [
        "ModifiedJulianDate", "TimeSpan", "CalendarComponents",
    ],
    "elements": [
        "ARBounds", "AdmissibleRegion", "AdvancedStateBundle", "KickTrigger", "GravityTurnSteering",
        "AscentProfile", "BoreToBodyAngles", "CartesianState", "CartesianVector", "CompressedEphemeris",
        "Ephemeris", "EquinoctialElements", "EquinoctialState", "GeodeticGrid", "GeodeticPosition",
        "HorizonElements", "HorizonState", "Hypothesis", "HypothesisCloud", "InjectionEnvelopeConfig",
        "InjectionSample", "InjectionEnvelope", "InjectionTarget", "KeplerianElements", "KeplerianState",
        "DivertConfig", "DivertSample", "LaunchReachableSet", "OrbitPlotState", "OrbitPlotData",
        "RelativeVelocityConstraint", "RelativeWaypointTarget", "SphericalVector", "TLEForceTerms", "TLE",
        "TopocentricElements", "TopocentricState", "Tracklet", "TrackletFit", "TruthObject", "ScenarioArtifact",
        "UCTCandidateSpan", "is_land", "mean_motion_from_semi_major_axis", "semi_major_axis_from_mean_motion",
        "kozai_to_brouwer", "brouwer_to_kozai", "DEFAULT_WAYPOINT_POSITION_TOLERANCE",
        "DEFAULT_WAYPOINT_VELOCITY_TOLERANCE",
    ],
    "frames": [
        "GCRS", "J2000", "ITRF", "TEME", "PEF", "TEMEFrameTransform", "ITRFToTEMERotation", "get_x_rotation_matrix",
        "get_y_rotation_matrix", "get_z_rotation_matrix", "get_pef_to_itrf_matrix", "get_teme_to_pef_matrix",
        "get_teme_to_itrf_matrix", "get_j2000_to_teme_matrix", "get_gcrs_to_j2000_bias_matrix",
        "get_j2000_to_gcrs_bias_matrix", "get_1976_precession_matrix", "get_2006_precession_matrix",
        "get_2006_precession_angles", "get_2006_mean_obliquity", "fw2m", "get_1980_nutation_matrix", "get_nutation",
        "get_era", "fw2xy", "get_cio_locator_s06", "get_tio_locator_sp00", "c2ixys", "get_polar_motion_matrix",
        "get_xy_06", "get_gcrs_to_itrs_matrix", "get_gcrs_to_itrs_matrix_with_model", "get_itrs_to_gcrs_matrix",
        "get_itrs_to_gcrs_matrix_with_model", "ric_rotation_from_inertial", "ric_rotation_from_inertial_6",
        "ric_rotation_to_inertial_6",
    ],
    "math": [
        "get_fractional_modulo", "wrap_angle", "wrap_delta_angle", "wrap_degrees", "actan", "safe_ln", "safe_acos",
        "safe_asin", "mean", "median", "rms", "linear_regression", "fit_chebyshev", "fit_chebyshev_multi",
        "eval_chebyshev", "HermiteEndpoint", "quintic_hermite", "cubic_hermite", "get_4pt_barycentric_weights",
        "get_4pt_barycentric_coefficients", "apply_4pt_coefficients",
    ],
    "propagation": [
        "b_star_to_drag_coefficient", "drag_coefficient_to_b_star", "propagate_two_body", "ForceModelSettings",
        "IntegratorSettings", "Integrator", "Maneuver", "ManeuverResult", "BatchIntegrator", "SGP4", "PPT3",
        "ClohessyWiltshireModel", "BurnSchedule", "BurnScheduleTemplate", "ManeuverLimitViolation",
        "ManeuverPlanFeasibility", "AchievableErrorFloor", "ManeuverPlanCorrection", "ManeuverPlan",
        "ManeuverPlanAssembler", "BurnScheduleRejectionReason", "BurnScheduleRejection", "BurnScheduleSearchResult",
        "BurnScheduleSearch", "ChiefArc", "TrialBurn", "TrialFlight", "ManeuverPlanCorrector",
        "next_relative_tangent_epoch", "next_relative_node_epoch", "hill_velocity_from_ric",
        "ric_velocity_from_hill", "DEFAULT_EXECUTION_ERROR_FRACTION", "DEFAULT_MAXIMUM_CORRECTOR_ITERATIONS",
        "DEFAULT_STALL_CONTRACTION", "DEFAULT_MAXIMUM_BURN_COUNT", "DEFAULT_ARRIVAL_TOLERANCE",
        "BurnScheduleSearchError", "PropagationError", "RPOConstraints", "RPOIllumination", "RPOWindow",
        "ClosedFormTrajectory", "PropagatedTrajectory", "RPOStay", "RPOPhaseClassifier", "FamilyRejection",
        "FamilyInsertion", "NMCParameters", "PerchParameters", "DriftParameters", "FMCParameters", "InspectionWaypoint",
        "WaypointVisit", "VisitPlan", "DriftOrbit", "LambertLeg", "Handoff", "ReAimedLeg", "RPONavigationSigmas",
        "RPOProfile", "RPODispersion", "RPOGateMargin", "RPORequirement", "RPOSuccess", "RPOSuccessModel",
        "RPOEffectVerdict", "RPOReport", "RPOFamilyRejection", "RPOPlan", "RPOPlanSet", "RPOPlanner",
        "evaluate_rpo_margin", "find_condition_windows", "find_v_bar_crossings", "find_r_bar_crossings",
        "requires_v_bar_crossing_permission", "requires_r_bar_crossing_permission", "reachable_families",
        "judge_insertion", "find_visits", "covers_naturally", "tour_delta_v", "plan_hop_order",
        "default_hop_duration", "dwell_coast", "sweep_lambert_legs", "reaim_leg", "DEFAULT_DWELL_RATIO",
        "DEFAULT_MINIMUM_SUCCESS_PROBABILITY", "DEFAULT_VISIT_DWELL_SECONDS", "DEFAULT_TOLERANCE_FRACTION",
        "DEFAULT_HOP_PERIOD_FRACTION", "MAXIMUM_ORDERED_WAYPOINTS", "DEFAULT_HANDOFF_SEPARATION_RATIO",
        "DEFAULT_REAIM_ITERATIONS", "DEFAULT_REAIM_TOLERANCE", "DEFAULT_SCAN_STEP_SECONDS",
        "DEFAULT_ARC_STEP_SECONDS", "DEFAULT_TIME_BISECTION_STEPS", "GATE_MINIMUM_RANGE", "GATE_MAXIMUM_RANGE",
        "GATE_MAXIMUM_RANGE_RATE", "GATE_MINIMUM_SUN_ANGLE", "GATE_TARGET_ECLIPSE", "GATE_SENSOR_ECLIPSE",
        "GATE_VISIT_TOLERANCE",
    ],
    "schemas": [
        "NDMHeader", "OMM", "OMMMetadata", "OMMMeanElements", "OMMTLEParameters", "OEM", "OEMSegment",
        "OEMMetadata", "OEMCovarianceRecord", "CDM", "CDMHeader", "CDMRelativeMetadata", "CDMObjectData",
        "CDMODParameters", "CDMAdditionalParameters", "norva_data_to_observations", "get_norva_residuals",
        "zpq_postgres_df_to_observations", "zpq_postgres_elset_df_to_constellation", "audit_norva_optical",
        "audit_norva_radar", "audit_norva_doa", "audit_norva_sensors",
    ],
    "signatures": [
        "AttitudeCharacterization",
    ],
}


@pytest.mark.parametrize("name", list(ROSTER))
def test_every_submodule_exports_exactly_its_roster(name):
    assert list(getattr(_tarvelo, name).__all__) == ROSTER[name]


def test_roster_totals_and_top_level_order():
    assert list(_tarvelo.__all__) == [*ROSTER, "set_thread_count", "get_thread_count", "set_native_log_level",
                                      "get_native_log_level"]
    kinds = {"class": 0, "enum": 0, "function": 0, "constant": 0, "exception": 0}
    for name, members in ROSTER.items():
        module = getattr(_tarvelo, name)
        for member in members:
            value = getattr(module, member)
            if isinstance(value, type) and issubclass(value, BaseException):
                kinds["exception"] += 1
            elif isinstance(value, type):
                kinds["enum" if name == "enums" else "class"] += 1
            elif callable(value):
                kinds["function"] += 1
            else:
                kinds["constant"] += 1
    assert kinds == {"class": 265, "enum": 60, "function": 107, "constant": 54, "exception": 2}
    error = _tarvelo.propagation.BurnScheduleSearchError
    assert (error.__module__, error.__name__) == ("_tarvelo", "BurnScheduleSearchError")
    assert issubclass(error, RuntimeError)


@pytest.mark.parametrize("name", list(ROSTER))
def test_members_follow_the_roster_order(name):
    members = getattr(_tarvelo, name).__all__ if hasattr(getattr(_tarvelo, name), "__all__") else []
    roster = ROSTER[name]
    unknown = [m for m in members if m not in roster]
    assert not unknown, f"{name}: not on the roster: {unknown}"
    positions = [roster.index(m) for m in members]
    assert positions == sorted(positions), f"{name}: out of roster order: {members}"
    assert len(set(members)) == len(members)


def test_no_class_is_registered_twice_and_modules_are_recorded():
    seen = {}
    for name in ROSTER:
        module = getattr(_tarvelo, name)
        for member in getattr(module, "__all__", []):
            value = getattr(module, member)
            if isinstance(value, type) and not issubclass(value, BaseException):
                assert member not in seen, f"{member} in {seen.get(member)} and {name}"
                seen[member] = name
                expected = "tarvelo.uct" if member.startswith("UCTCandidate") or member == "UCTGenerationDiagnostics" \
                    else f"tarvelo.{name}"
                if member in ("UCTCandidateGroupingConfig", "UCTCandidateGroupingReport", "UCTCandidateSpan"):
                    expected = f"tarvelo.{name}"
                assert value.__module__ == expected, member

