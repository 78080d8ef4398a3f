/*
 * Keeps one shared Sun ephemeris and one shared Moon ephemeris per process, read from managed data
 * files on first use. get_or_load checks the body's cell under its mutex and otherwise calls load.
 * load obtains the file's path, then calls the replaceable loader, which by default is
 * read_horizons_file wrapping the parsed table in a FileEphemeris. Each cell records the data
 * directory it was loaded from, so changing the directory causes the file to be loaded again.
 * reload reads the file outside the cell lock and only swaps the result in under it.
 */
#include "bodies/celestial_body_ephemeris.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "bodies/ephemeris_files.hpp"
#include "data/data_files.hpp"
#include "elements/ephemeris.hpp"
#include "time/eop_error.hpp"

namespace tarvelo::bodies {
namespace {

// One cell per body; the mutex guards both fields, which always change together.
struct Cell {
    std::mutex mutex;
    std::shared_ptr<const BodyEphemeris> ephemeris;
    std::filesystem::path data_dir;  // the directory it was loaded from
};

// A Horizons-format file read into TEME knots at UTC epochs. Outside the span of its records it
// answers nothing: the nearest record would put the Sun or the Moon anywhere on its orbit.
class FileEphemeris final : public BodyEphemeris {
public:
    FileEphemeris(elements::Ephemeris ephemeris, std::string body, std::filesystem::path path)
        : ephemeris_(std::move(ephemeris)), body_(std::move(body)), path_(std::move(path)) {}
    [[nodiscard]] std::optional<Eigen::Vector3d> position_at_utc(const time::ModifiedJulianDate& utc) const override {
        // Epochs outside the record span are refused before interpolating.
        if (!holds(utc)) return std::nullopt;
        const auto position = ephemeris_.get_position_at_epoch(utc);
        if (!position) return std::nullopt;
        return position->to_eigen();
    }
    [[nodiscard]] std::optional<elements::CartesianState> state_at_utc(
        const time::ModifiedJulianDate& utc) const override {
        if (!holds(utc)) return std::nullopt;
        return ephemeris_.get_state_at_epoch(utc);
    }
    [[nodiscard]] std::optional<std::string> not_held(const time::ModifiedJulianDate& utc) const override {
        if (holds(utc)) return std::nullopt;
        const auto& states = ephemeris_.states;
        const std::string name = path_.filename().string();
        const std::string span =
            states.size() == 0 ? std::string("no records")
                               : fmt::format("the {} from {} to {} UTC", body_, states.epoch(0).to_iso(),
                                             states.epoch(states.size() - 1).to_iso());
        return fmt::format(
            "{} at {} holds {}, not {} UTC. Fix: put a {} whose Horizons table spans the dates in the data "
            "directory (START_TIME and STOP_TIME of the query; its records are used up to the last day of "
            "finals.1980), or run tarvelo.data.load_data_files(force_update=True) in a new process to download "
            "the 2000-2050 table.",
            name, path_.string(), span, utc.to_iso(), name);
    }

private:
    // The record epochs are TDB dates taken to UTC: an epoch written to the microsecond at either
    // end still lies inside (the bodies move centimetres in that time).
    [[nodiscard]] bool holds(const time::ModifiedJulianDate& utc) const {
        // 1000 ns is one microsecond of slack at each end.
        constexpr std::int64_t SLACK_NANOSECONDS = 1000;
        const auto& states = ephemeris_.states;
        // Both bounds are inclusive within the slack: a table ending at t accepts t + 1 µs but not
        // t + 2 µs. Only operator< is used, written as !(a < b).
        return states.size() > 0 && !(utc < states.epoch(0).add_nanoseconds(-SLACK_NANOSECONDS)) &&
               !(states.epoch(states.size() - 1).add_nanoseconds(SLACK_NANOSECONDS) < utc);
    }

    elements::Ephemeris ephemeris_;
    std::string body_;  // "Sun" or "Moon"
    std::filesystem::path path_;
};

// A fault of the file itself, which a fresh copy mends (not a time or Earth-orientation table's).
bool file_fault(const elements::EphemerisError& e) {
    using Kind = elements::EphemerisError::Kind;
    // A missing section counts as a file fault only when its text matches the standard
    // missing-section error.
    return e.kind == Kind::Io || e.kind == Kind::InvalidRecord ||
           (e.kind == Kind::MissingSection && e.text == elements::EphemerisError::missing_section().text);
}

EphemerisResult read_horizons_file(std::string_view id, const std::filesystem::path& path) {
    auto ephemeris = elements::Ephemeris::from_horizons_file(std::string(id), path);
    if (ephemeris)
        return std::make_shared<const FileEphemeris>(std::move(*ephemeris), id == "sun" ? "Sun" : "Moon", path);
    std::string text = ephemeris.error().text;
    // Advice on replacing the file is appended only for faults that a fresh copy mends.
    if (file_fault(ephemeris.error())) text += data::unusable_file_advice(path.filename().string(), path.string());
    return std::unexpected(EphemerisLoadError{std::move(text)});
}

struct Registry {
    std::mutex mutex;
    EphemerisLoader loader = read_horizons_file;
};

Registry& registry() {
    // A function-local static is built once, even under concurrent first calls.
    static Registry r;
    return r;
}

Cell& cell(CelestialBody body) {
    // Every body other than the Sun maps to the Moon cell; callers refuse the Earth first.
    static Cell sun, moon;
    return body == CelestialBody::Sun ? sun : moon;
}

EphemerisResult load(CelestialBody body) {
    const bool sun = body == CelestialBody::Sun;
    const data::ManagedDataFile& file = sun ? sun_file : moon_file;
    // Without a path nothing is read; the error names where the file would be found under the
    // resolved data directory.
    const auto path = data::ensure_managed_file(file);
    // The failure names the file, where it was looked for, the failed download and the remedy.
    if (!path)
        return std::unexpected(EphemerisLoadError{
            time::EopError::data_file_unavailable(file.name, (data::resolve_data_dir() / std::string(file.name)).string(),
                                                  path.error().message())
                .message()});
    EphemerisLoader loader;
    {
        std::lock_guard lock(registry().mutex);
        // The loader is copied under the registry lock and called outside it. A slow read
        // therefore does not block set_loader, and a concurrent replacement does not affect the
        // call already running.
        loader = registry().loader;
    }
    auto loaded = loader(sun ? "sun" : "moon", *path);
    // A loaded copy is recorded only when the read succeeded.
    if (loaded) data::record_loaded_copy(file.name, *path);
    return loaded;
}

std::expected<void, EphemerisLoadError> no_file_for(CelestialBody body) {
    return std::unexpected(EphemerisLoadError{std::string("no ephemeris file for ") + std::string(to_string(body))});
}

}  // namespace

EphemerisResult CelestialBodyEphemeris::get_or_load(CelestialBody body) {
    if (body == CelestialBody::Earth) return std::unexpected(no_file_for(body).error());
    Cell& c = cell(body);
    std::lock_guard lock(c.mutex);
    const auto dir = data::resolve_data_dir();
    // The cache is reused only for the same data directory. Loading runs under the cell lock, so
    // concurrent callers wait for one load instead of each loading.
    if (c.ephemeris && c.data_dir == dir) return c.ephemeris;
    auto loaded = load(body);
    // A failure is not cached, so the next call tries again, and the previous ephemeris stays in
    // the cell.
    if (!loaded) return loaded;
    c.ephemeris = *loaded;
    c.data_dir = dir;
    return c.ephemeris;
}

std::expected<void, EphemerisLoadError> CelestialBodyEphemeris::reload(CelestialBody body) {
    if (body == CelestialBody::Earth) return no_file_for(body);
    // The directory is resolved before loading, so the cell records the directory the load was
    // made under.
    const auto dir = data::resolve_data_dir();
    auto loaded = load(body);
    if (!loaded) return std::unexpected(loaded.error());
    Cell& c = cell(body);
    std::lock_guard lock(c.mutex);
    // Holders of the previous shared pointer keep the old table alive until they drop it.
    c.ephemeris = std::move(*loaded);
    c.data_dir = dir;
    return {};
}

void CelestialBodyEphemeris::set_loader(EphemerisLoader loader) {
    std::lock_guard lock(registry().mutex);
    // An empty std::function restores the Horizons reader rather than leaving no loader.
    registry().loader = loader ? std::move(loader) : EphemerisLoader(read_horizons_file);
}

}  // namespace tarvelo::bodies
