/*
 * Writes one LaunchScenarioReport as compact JSON text and reads it back. The writer appends each
 * field in declaration order through an ObjectWriter, writing null for an absent optional. The
 * reader builds a table of Member entries, each a key, a required flag and a closure that stores
 * into one field of a local report, and hands the table to json::read_record. from_json runs that
 * reader over a whole text and then requires that nothing but white space follows.
 */
#include "events/launch/scenario/launch_scenario_report.hpp"

#include <array>
#include <limits>
#include <string_view>

#include "common/json_writer.hpp"
#include "elements/ephemeris_json.hpp"
#include "elements/state_json.hpp"

namespace tarvelo::events {
namespace {

using json::Kind;
using json::Member;
using json::Read;
using json::Reader;
using time::ModifiedJulianDate;
namespace form = elements::json_form;

// variant_reader casts the code it reads against these names straight to the enum, so the order of
// the names pairs each name with an enumerator value; reordering either side changes what a stored
// name means.
constexpr std::array<std::string_view, 3> KIND_NAMES = {"CoOrbital", "HighVelocity", "NewLaunch"};
constexpr std::array<std::string_view, 2> ENDGAME_NAMES = {"KineticHit", "Rendezvous"};

// Mirrors optional_member below, which turns a null back into an empty optional.
void write_optional_epoch(std::string& out, const std::optional<ModifiedJulianDate>& epoch) {
    if (epoch) form::write_epoch(out, *epoch);
    else out += "null";
}

// Null reads as absent; anything else through `read`.
template <typename T, typename ReadValue>
Read<void> read_optional(Reader& r, std::optional<T>& into, ReadValue&& read) {
    // The value is only peeked here, so a null can be consumed by read_null and the field reset;
    // any other value is consumed by `read`.
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Null) {
        into.reset();
        return r.read_null();
    }
    auto value = read(r);
    if (!value) return std::unexpected(value.error());
    into = *value;
    return {};
}

// The closure holds `into` by reference, so a Member must not outlive the report it fills; in
// deserialize_json both live in the same scope. A failed read leaves the field unchanged and
// passes the error on.
template <typename T, typename ReadValue>
Member member(std::string_view name, bool required, T& into, ReadValue read) {
    return {name, required, [&into, read](Reader& r) -> Read<void> {
                auto value = read(r);
                if (!value) return std::unexpected(value.error());
                into = *value;
                return {};
            }};
}

// Never required, so a missing key and an explicit null both leave the optional empty.
template <typename T, typename ReadValue>
Member optional_member(std::string_view name, std::optional<T>& into, ReadValue read) {
    return {name, false, [&into, read](Reader& r) { return read_optional(r, into, read); }};
}

// A number, or null for the non-finite value that the writer writes as null.
Read<double> read_number_or_null(Reader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Null) {
        if (auto ok = r.read_null(); !ok) return std::unexpected(ok.error());
        // The defaulted operator== compares NaN unequal to itself, so a report carrying a
        // non-finite duration or mass reads back but does not compare equal to the original.
        return std::numeric_limits<double>::quiet_NaN();
    }
    return r.read_f64();
}

// Only an array is accepted; an empty array gives an empty list, and the first element that fails
// to read fails the whole list.
Read<std::vector<ModifiedJulianDate>> read_epochs(Reader& r) {
    auto kind = r.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::Array) return std::unexpected(r.invalid_type("a sequence"));
    if (auto ok = r.begin_array(); !ok) return std::unexpected(ok.error());
    std::vector<ModifiedJulianDate> out;
    for (;;) {
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto epoch = form::read_epoch(r);
        if (!epoch) return std::unexpected(epoch.error());
        out.push_back(*epoch);
    }
}

// Holds `names` by reference; the tables it is given are namespace-scope constexpr arrays, so the
// reference stays valid for any later call.
template <typename E, std::size_t N>
auto variant_reader(const std::array<std::string_view, N>& names) {
    return [&names](Reader& r) -> Read<E> {
        auto code = form::read_unit_variant(r, names);
        if (!code) return std::unexpected(code.error());
        return static_cast<E>(*code);
    };
}

}  // namespace

std::string LaunchScenarioReport::to_json() const {
    std::string out;
    {
        json::ObjectWriter o(out);
        json::append_string(o.key("kind"), to_string(kind));
        form::write_epoch(o.key("launch_epoch"), launch_epoch);
        write_optional_epoch(o.key("injection_epoch"), injection_epoch);
        form::write_epoch(o.key("tail_end_epoch"), tail_end_epoch);
        write_optional_epoch(o.key("intercept_epoch"), intercept_epoch);
        json::append_optional_float(o.key("departure_delta_v"), departure_delta_v);
        json::append_optional_float(o.key("closing_speed"), closing_speed);
        // Written by hand: a comma precedes every epoch but the first, so an empty list becomes
        // [].
        std::string& burns = o.key("transfer_burn_epochs");
        burns += '[';
        for (std::size_t i = 0; i < transfer_burn_epochs.size(); ++i) {
            if (i) burns += ',';
            form::write_epoch(burns, transfer_burn_epochs[i]);
        }
        burns += ']';
        write_optional_epoch(o.key("settle_epoch"), settle_epoch);
        // Tri-state: an absent value is null, otherwise true or false.
        o.key("staged") += staged ? (*staged ? "true" : "false") : "null";
        // These two are plain doubles, not optionals; a non-finite value is written as null and
        // read back through read_number_or_null as NaN.
        json::append_float(o.key("departure_burn_duration"), departure_burn_duration);
        json::append_float(o.key("propellant_consumed"), propellant_consumed);
        json::append_string(o.key("endgame"), to_string(endgame));
    }
    return out;
}

Read<LaunchScenarioReport> LaunchScenarioReport::deserialize_json(Reader& reader) {
    LaunchScenarioReport r;
    // The table lists all 13 fields in declaration order, the same order as the keys to_json
    // writes; the 13 in the shape text passed to read_record below names that same length.
    const Member members[] = {
        member("kind", true, r.kind, variant_reader<LaunchScenarioKind>(KIND_NAMES)),
        member("launch_epoch", true, r.launch_epoch, form::read_epoch),
        optional_member("injection_epoch", r.injection_epoch, form::read_epoch),
        member("tail_end_epoch", true, r.tail_end_epoch, form::read_epoch),
        optional_member("intercept_epoch", r.intercept_epoch, form::read_epoch),
        optional_member("departure_delta_v", r.departure_delta_v, form::read_number),
        optional_member("closing_speed", r.closing_speed, form::read_number),
        member("transfer_burn_epochs", true, r.transfer_burn_epochs, read_epochs),
        optional_member("settle_epoch", r.settle_epoch, form::read_epoch),
        optional_member("staged", r.staged, [](Reader& x) { return x.read_bool(); }),
        member("departure_burn_duration", true, r.departure_burn_duration, read_number_or_null),
        member("propellant_consumed", true, r.propellant_consumed, read_number_or_null),
        member("endgame", true, r.endgame, variant_reader<InterceptEndgame>(ENDGAME_NAMES)),
    };
    if (auto ok = json::read_record(reader, "struct LaunchScenarioReport",
                                    "struct LaunchScenarioReport with 13 elements", members);
        !ok)
        return std::unexpected(ok.error());
    return r;
}

// Errors from deserialize_json are returned unchanged; finish then refuses anything but white
// space after the value.
Read<LaunchScenarioReport> LaunchScenarioReport::from_json(std::string_view text) {
    Reader reader(text);
    auto report = deserialize_json(reader);
    if (!report) return report;
    if (auto ok = reader.finish(); !ok) return std::unexpected(ok.error());
    return report;
}

}  // namespace tarvelo::events
