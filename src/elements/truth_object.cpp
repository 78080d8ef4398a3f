/*
 * Writes a TruthObject as compact JSON and reads it back through json::read_record member tables.
 * Each Member binds a key, a flag, the field it fills and the reader of its value. The record
 * names passed with each table appear in read errors. Provenance may be JSON null, and replay
 * properties are a nested object of five numbers.
 */
#include "elements/truth_object.hpp"

#include "elements/ephemeris_json.hpp"
#include "elements/state_json.hpp"

namespace tarvelo::elements {
namespace {

using json::Member;
using json::Read;
using json::Reader;

using json_form::stored;

Read<std::optional<TruthProvenance>> read_provenance(Reader& reader) {
    // take_null consumes a literal null and reports whether it found one, so a null provenance
    // gives an empty optional without reading a record.
    auto none = json_form::take_null(reader);
    if (!none) return std::unexpected(none.error());
    if (*none) return std::optional<TruthProvenance>{};
    TruthProvenance provenance;
    // Both members carry the true flag and are filled through the same provenance object that is
    // returned on success.
    const Member members[] = {
        stored("parent_id", true, provenance.parent_id, [](Reader& r) { return r.read_string(); }),
        stored("separation_epoch", true, provenance.separation_epoch, json_form::read_epoch),
    };
    if (auto ok = json::read_record(reader, "struct TruthProvenance", "struct TruthProvenance with 2 elements",
                                    members);
        !ok)
        return std::unexpected(ok.error());
    return std::optional(std::move(provenance));
}

Read<TruthReplayProperties> read_replay_properties(Reader& reader) {
    TruthReplayProperties p;
    const Member members[] = {
        stored("drag_area", true, p.drag_area, json_form::read_number),
        stored("drag_coefficient", true, p.drag_coefficient, json_form::read_number),
        stored("srp_area", true, p.srp_area, json_form::read_number),
        stored("srp_coefficient", true, p.srp_coefficient, json_form::read_number),
        stored("mass", true, p.mass, json_form::read_number),
    };
    if (auto ok = json::read_record(reader, "struct TruthReplayProperties",
                                    "struct TruthReplayProperties with 5 elements", members);
        !ok)
        return std::unexpected(ok.error());
    return p;
}

}  // namespace

void write_schema_version(json::ObjectWriter& object, std::uint32_t version) {
    // The version goes out as a bare decimal number, not a quoted string.
    object.key("schema_version") += std::to_string(version);
}

void TruthObject::write_json(std::string& out) const {
    json::ObjectWriter object(out);
    write_schema_version(object, schema_version);
    json::append_string(object.key("id"), id);
    // The provenance value is written into the buffer returned for its key: a nested object when
    // present, else the literal null.
    std::string& parent = object.key("provenance");
    if (provenance) {
        json::ObjectWriter record(parent);
        json::append_string(record.key("parent_id"), provenance->parent_id);
        json_form::write_epoch(record.key("separation_epoch"), provenance->separation_epoch);
    } else {
        parent += "null";
    }
    json_form::write_ephemeris(object.key("ephemeris"), ephemeris);
    // Names and order match the table in read_replay_properties, so a written record reads back
    // field for field.
    json::ObjectWriter properties(object.key("replay_properties"));
    json::append_float(properties.key("drag_area"), replay_properties.drag_area);
    json::append_float(properties.key("drag_coefficient"), replay_properties.drag_coefficient);
    json::append_float(properties.key("srp_area"), replay_properties.srp_area);
    json::append_float(properties.key("srp_coefficient"), replay_properties.srp_coefficient);
    json::append_float(properties.key("mass"), replay_properties.mass);
}

Read<TruthObject> TruthObject::from_json(Reader& reader) {
    TruthObject out;
    // provenance is the one member flagged false; out.provenance starts empty and keeps that value
    // if the member is not read.
    const Member members[] = {
        stored("schema_version", true, out.schema_version, json_form::read_u32),
        stored("id", true, out.id, [](Reader& r) { return r.read_string(); }),
        stored("provenance", false, out.provenance, read_provenance),
        stored("ephemeris", true, out.ephemeris, json_form::read_ephemeris),
        stored("replay_properties", true, out.replay_properties, read_replay_properties),
    };
    if (auto ok = json::read_record(reader, "struct TruthObject", "struct TruthObject with 5 elements", members); !ok)
        return std::unexpected(ok.error());
    return out;
}

}  // namespace tarvelo::elements
