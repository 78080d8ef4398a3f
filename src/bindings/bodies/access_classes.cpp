// LaunchSite, Transmitter, BistaticLinkBudget and SensorCalibrationLimits: small values that
// copy what they are given; every read returns a new object.
#include <fmt/format.h>

#include "bindings/bodies/access_classes.hpp"
#include "bindings/elements/classes.hpp"
#include "bindings/elements/value_access.hpp"
#include "common/float_text.hpp"
#include "elements/site_checks.hpp"

namespace tarvelo::py {
namespace {

using bodies::BistaticLinkBudget;
using bodies::LaunchSite;
using bodies::SensorCalibrationLimits;
using bodies::Transmitter;
using elements::GeodeticPosition;

namespace TARVELO_FILE_LOCAL {

// LaunchSite::make gets the pad and both corridor bounds and decides whether they form a site;
// value_or_raise turns a refused result into a raised Python exception, so Python never receives a
// site that make rejected.
LaunchSite make_launch_site(GeodeticPosition position, double corridor_min, double corridor_max) {
    return value_or_raise(LaunchSite::make(std::move(position), corridor_min, corridor_max));
}
// The pad is left out of the text; only the two corridor bounds appear, each through text::plain.
std::string launch_site_text(const LaunchSite& s) {
    return fmt::format("LaunchSite(corridor_min={}, corridor_max={})", text::plain(s.corridor_min),
                       text::plain(s.corridor_max));
}
// The shared borrow is declared before the read and lasts until the return, so the site is read
// while it is held for this call.
bool contains_azimuth(PyObject* self, double azimuth) {
    SharedBorrow borrowed(borrow_of<LaunchSite>(self));
    return value_of<LaunchSite>(self).contains_azimuth(azimuth);
}

// Of the four values, only minimum_elevation is checked here; position, eirp and carrier_frequency
// are stored as given.
Transmitter make_transmitter(GeodeticPosition position, double eirp, double carrier_frequency,
                             double minimum_elevation) {
    // The check's value is discarded; the call is kept for value_or_raise, which raises before the
    // transmitter is built when the elevation lies outside a quarter turn either side of zero.
    value_or_raise(elements::check_quarter_turn("minimum_elevation", minimum_elevation));
    // Braced initialisation follows Transmitter's member order, so the four arguments must stay in
    // this order.
    return {std::move(position), eirp, carrier_frequency, minimum_elevation};
}
double wavelength(const Transmitter& t) { return t.wavelength(); }
// The name is kept on the stored position. Because the position property hands out a new
// GeodeticPosition, renaming that copy would leave the transmitter unchanged; this getter and the
// setter below reach the stored one.
std::optional<std::string> transmitter_name(const Transmitter& t) { return t.position.name; }
// Passing None clears the name.
void set_transmitter_name(Transmitter& t, std::optional<std::string> name) { t.position.name = std::move(name); }
std::string transmitter_text(const Transmitter& t) {
    return fmt::format("Transmitter(eirp={}, carrier_frequency={}, minimum_elevation={})", text::plain(t.eirp),
                       text::plain(t.carrier_frequency), text::plain(t.minimum_elevation));
}

// The six values are stored as given, in BistaticLinkBudget's member order; none of them is
// range-checked here.
BistaticLinkBudget make_budget(double receive_gain, double system_noise_temperature, double noise_bandwidth,
                               double system_losses, double minimum_snr, double target_rcs) {
    return {receive_gain, system_noise_temperature, noise_bandwidth, system_losses, minimum_snr, target_rcs};
}
BistaticLinkBudget illustrative() { return BistaticLinkBudget::illustrative(); }
// Both objects borrowed shared for the arithmetic.
double max_range_product_squared(PyObject* self, const Args& a) {
    // The argument is taken as a raw object first, so its type can be tested before any borrow is
    // taken on it.
    PyObject* tx = a[0];
    if (!is_instance<Transmitter>(tx)) (void)a.get<Transmitter>(0);  // the TypeError naming `transmitter`
    // Both borrows last until the return, across the call that reads the two values together.
    SharedBorrow own(borrow_of<BistaticLinkBudget>(self));
    SharedBorrow other(borrow_of<Transmitter>(tx));
    return value_of<BistaticLinkBudget>(self).max_range_product_squared(value_of<Transmitter>(tx));
}
// Fields appear in the constructor's keyword order, so the text names them as a caller would pass
// them.
std::string budget_text(const BistaticLinkBudget& b) {
    return fmt::format(
        "BistaticLinkBudget(receive_gain={}, system_noise_temperature={}, noise_bandwidth={}, system_losses={}, "
        "minimum_snr={}, target_rcs={})",
        text::plain(b.receive_gain), text::plain(b.system_noise_temperature), text::plain(b.noise_bandwidth),
        text::plain(b.system_losses), text::plain(b.minimum_snr), text::plain(b.target_rcs));
}

// Each Args index i is written to fields[i], so this pointer list must keep the order of the
// keyword list in the SensorCalibrationLimits binding below. For example,
// SensorCalibrationLimits(None, 5.0) leaves minimum_angular_noise unset and sets
// maximum_angular_noise to 5.0.
SensorCalibrationLimits make_limits(const Args& a) {
    SensorCalibrationLimits l;
    std::optional<double>* fields[] = {&l.minimum_angular_noise,      &l.maximum_angular_noise,
                                       &l.minimum_angular_rate_noise, &l.maximum_angular_rate_noise,
                                       &l.minimum_range_noise,        &l.maximum_range_noise,
                                       &l.minimum_range_rate_noise,   &l.maximum_range_rate_noise,
                                       &l.minimum_tdoa_noise,         &l.maximum_tdoa_noise,
                                       &l.minimum_fdoa_noise,         &l.maximum_fdoa_noise};
    // The count 12 equals the length of fields and of the keyword list. An argument that is
    // missing or None becomes nullopt, so that channel has no bound on that side.
    for (std::size_t i = 0; i < 12; ++i) *fields[i] = a.get_optional<std::optional<double>>(i, std::nullopt);
    return l;
}
SensorCalibrationLimits telescope() { return SensorCalibrationLimits::telescope(); }
SensorCalibrationLimits antenna() { return SensorCalibrationLimits::antenna(); }
// An unset bound prints as None, the same spelling the keyword defaults use.
std::string bound(const std::optional<double>& v) { return v ? text::plain(*v) : "None"; }
// Bounds are grouped in min-max pairs per channel, with the units the property docstrings give.
std::string limits_text(const SensorCalibrationLimits& l) {
    return fmt::format(
        "SensorCalibrationLimits(angular=[{}, {}] deg, angular_rate=[{}, {}] deg/s, range=[{}, {}] km, "
        "range_rate=[{}, {}] km/s, tdoa=[{}, {}] s, fdoa=[{}, {}] Hz)",
        bound(l.minimum_angular_noise), bound(l.maximum_angular_noise), bound(l.minimum_angular_rate_noise),
        bound(l.maximum_angular_rate_noise), bound(l.minimum_range_noise), bound(l.maximum_range_noise),
        bound(l.minimum_range_rate_noise), bound(l.maximum_range_rate_noise), bound(l.minimum_tdoa_noise),
        bound(l.maximum_tdoa_noise), bound(l.minimum_fdoa_noise), bound(l.maximum_fdoa_noise));
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// Every property has a null setter, so a site keeps the corridor that LaunchSite::make accepted
// for as long as it exists.
PyTypeObject* ClassBinding<LaunchSite>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using S = LaunchSite;
    return class_builder<S>("tarvelo.bodies.LaunchSite",
                            "A ground launch site: a geodetic pad plus a range-safety azimuth corridor.")
        .constructor<make_launch_site>({req("position"), req("corridor_min"), req("corridor_max")})
        .property("position", field_getter<S, &S::position>, nullptr, "The pad (a new GeodeticPosition).")
        .property("corridor_min", field_getter<S, &S::corridor_min>, nullptr,
                  "Lower corridor bound (rad, clockwise from north).")
        .property("corridor_max", field_getter<S, &S::corridor_max>, nullptr,
                  "Upper corridor bound (rad); below corridor_min the corridor wraps through north.")
        .def(method<"contains_azimuth", contains_azimuth>(
            {req("azimuth")}, "Whether the launch heading (rad, any value) lies in the closed corridor."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<S, launch_site_text>))
        .identity_hash()
        .build();
}

// Only name is writable. The other fields have no setter, so the minimum_elevation checked in
// make_transmitter stays within range after construction.
PyTypeObject* ClassBinding<Transmitter>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using T = Transmitter;
    return class_builder<T>("tarvelo.bodies.Transmitter",
                            "A fixed ground transmitter (an illuminator of opportunity) for bistatic radar; "
                            "ValueError for a minimum_elevation outside [-pi/2, pi/2].")
        .constructor<make_transmitter>(
            {req("position"), req("eirp"), req("carrier_frequency"), req("minimum_elevation")})
        .property("position", field_getter<T, &T::position>, nullptr, "The site (a new GeodeticPosition).")
        .property("eirp", field_getter<T, &T::eirp>, nullptr, "Effective isotropic radiated power (W).")
        .property("carrier_frequency", field_getter<T, &T::carrier_frequency>, nullptr, "Carrier frequency (Hz).")
        .property("minimum_elevation", field_getter<T, &T::minimum_elevation>, nullptr,
                  "Horizon mask above which a target is illuminated (rad).")
        .property("wavelength", derived_getter<T, wavelength>, nullptr, "299792458 / carrier_frequency (m).")
        .property("name", derived_getter<T, transmitter_name>,
                  apply_setter<T, std::optional<std::string>, "name", set_transmitter_name>,
                  "The site's name, or None.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<T, transmitter_text>))
        .identity_hash()
        .build();
}

// Unlike Transmitter, every field here has a setter, and none of the setters applies a check. The
// constructor does not check either, so a budget can hold any values.
PyTypeObject* ClassBinding<BistaticLinkBudget>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using B = BistaticLinkBudget;
    return class_builder<B>("tarvelo.bodies.BistaticLinkBudget",
                            "Receiver and detection parameters for the bistatic radar link budget.")
        .constructor<make_budget>({req("receive_gain"), req("system_noise_temperature"), req("noise_bandwidth"),
                                   req("system_losses"), req("minimum_snr"), req("target_rcs")})
        .property("receive_gain", field_getter<B, &B::receive_gain>, field_setter<B, &B::receive_gain, "value">,
                  "Receive antenna gain (linear).")
        .property("system_noise_temperature", field_getter<B, &B::system_noise_temperature>,
                  field_setter<B, &B::system_noise_temperature, "value">, "System noise temperature (K).")
        .property("noise_bandwidth", field_getter<B, &B::noise_bandwidth>,
                  field_setter<B, &B::noise_bandwidth, "value">, "Matched-filter noise bandwidth (Hz).")
        .property("system_losses", field_getter<B, &B::system_losses>, field_setter<B, &B::system_losses, "value">,
                  "Aggregate loss factor (linear, >= 1).")
        .property("minimum_snr", field_getter<B, &B::minimum_snr>, field_setter<B, &B::minimum_snr, "value">,
                  "Detection threshold (linear signal-to-noise ratio).")
        .property("target_rcs", field_getter<B, &B::target_rcs>, field_setter<B, &B::target_rcs, "value">,
                  "Radar cross-section of every target (m^2).")
        .def(static_method<"illustrative", illustrative>(
            {}, "A generic VHF/UHF passive-radar receiver, for illustration (not an authoritative default)."))
        .def(method<"max_range_product_squared", max_range_product_squared>(
            {req("transmitter")}, "(Rt*Rr)max^2 (km^4) against one transmitter: the bistatic radar equation at "
                                  "the detection threshold."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<B, budget_text>))
        .identity_hash()
        .build();
}

// The macro below writes one property per optional bound, each with a getter and a setter named
// after its field.
PyTypeObject* ClassBinding<SensorCalibrationLimits>::build() {
    using namespace TARVELO_FILE_LOCAL;
    using L = SensorCalibrationLimits;
    // The keyword order here is the order make_limits reads by index. Moving one entry without
    // moving its pointer in fields[] would send the value to the wrong bound.
    return class_builder<L>("tarvelo.bodies.SensorCalibrationLimits",
                            "Per-sensor inclusive bounds on measurement noise, applied as a clamp during NORVA "
                            "ingest.")
        .constructor<make_limits>(
            {opt("minimum_angular_noise", "None"), opt("maximum_angular_noise", "None"),
             opt("minimum_angular_rate_noise", "None"), opt("maximum_angular_rate_noise", "None"),
             opt("minimum_range_noise", "None"), opt("maximum_range_noise", "None"),
             opt("minimum_range_rate_noise", "None"), opt("maximum_range_rate_noise", "None"),
             opt("minimum_tdoa_noise", "None"), opt("maximum_tdoa_noise", "None"), opt("minimum_fdoa_noise", "None"),
             opt("maximum_fdoa_noise", "None")})
#define TARVELO_LIMIT(field, doc) \
    .property(#field, field_getter<L, &L::field>, field_setter<L, &L::field, #field>, doc)
        TARVELO_LIMIT(minimum_angular_noise, "Floor of angular_noise (deg), or None.")
        TARVELO_LIMIT(maximum_angular_noise, "Ceiling of angular_noise (deg), or None.")
        TARVELO_LIMIT(minimum_angular_rate_noise, "Floor of angular_rate_noise (deg/s), or None.")
        TARVELO_LIMIT(maximum_angular_rate_noise, "Ceiling of angular_rate_noise (deg/s), or None.")
        TARVELO_LIMIT(minimum_range_noise, "Floor of range_noise (km), or None.")
        TARVELO_LIMIT(maximum_range_noise, "Ceiling of range_noise (km), or None.")
        TARVELO_LIMIT(minimum_range_rate_noise, "Floor of range_rate_noise (km/s), or None.")
        TARVELO_LIMIT(maximum_range_rate_noise, "Ceiling of range_rate_noise (km/s), or None.")
        TARVELO_LIMIT(minimum_tdoa_noise, "Floor of tdoa_noise (s), or None.")
        TARVELO_LIMIT(maximum_tdoa_noise, "Ceiling of tdoa_noise (s), or None.")
        TARVELO_LIMIT(minimum_fdoa_noise, "Floor of fdoa_noise (Hz), or None.")
        TARVELO_LIMIT(maximum_fdoa_noise, "Ceiling of fdoa_noise (Hz), or None.")
#undef TARVELO_LIMIT
        .def(static_method<"telescope", telescope>({}, "Optical preset: angular and angular-rate bounds only."))
        .def(static_method<"antenna", antenna>({}, "Radar and direction-of-arrival preset: every channel bounded."))
        .slot(Py_tp_repr, reinterpret_cast<void*>(&derived_repr<L, limits_text>))
        .identity_hash()
        .build();
}

}  // namespace tarvelo::py
