// The CDM token reader, shared by both encodings, and the XML flattening.
#include <algorithm>

#include <fmt/format.h>

#include "schemas/ccsds/ignored_keywords.hpp"
#include "schemas/ccsds/kvn_keyword_map.hpp"
#include "schemas/ccsds/ndm_covariance.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/ndm_text.hpp"
#include "schemas/ccsds/ndm_values.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/xml_element.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// Every CDM epoch is parsed in this time system: creation date, TCA, screening times and
// last-observation times.
constexpr time::TimeSystem UTC = time::TimeSystem::UTC;

// Reading helpers that stop at the first failure: each sets `error` and
// returns false once one read has failed.
class BlockReader {
public:
    // map_ is held by reference and must outlive the reader. block_ only labels the missing-field
    // errors, and set_block changes it between groups of reads.
    BlockReader(const KvnKeywordMap& map, std::string_view block) : map_(map), block_(block) {}

    [[nodiscard]] const std::optional<NdmError>& error() const { return error_; }
    void set_block(std::string_view block) { block_ = block; }

    // A missing keyword sets error_ through required_text. Once error_ is set, this read and every
    // later one leave their fields untouched, so the first failure is the one reported.
    void text(std::string_view keyword, std::string& field) {
        if (error_) return;
        if (auto value = map_.required_text(keyword, block_)) field = std::move(*value);
        else error_ = std::move(value.error());
    }
    // This read never sets error_. Unless an error is already pending, it overwrites field with
    // whatever map_.text returns.
    void optional_text(std::string_view keyword, std::optional<std::string>& field) {
        if (!error_) field = map_.text(keyword);
    }
    // The text is read first, so a missing keyword is reported as missing rather than as an
    // unparsable epoch.
    void epoch(std::string_view keyword, time::ModifiedJulianDate& field) {
        std::string text_value;
        text(keyword, text_value);
        if (error_) return;
        if (auto value = parse_ndm_epoch(text_value, UTC)) field = *value;
        else error_ = std::move(value.error());
    }
    void optional_epoch(std::string_view keyword, std::optional<time::ModifiedJulianDate>& field) {
        if (error_) return;
        if (auto value = map_.optional_epoch_in(keyword, UTC)) field = *value;
        else error_ = std::move(value.error());
    }
    // `units`: the keyword's unit in the standard; a value stated in another unit of the
    // same quantity is converted to it, any other stated unit refused. None for a
    // number without unit, whose stated units are not looked at. `divisor` then turns
    // the standard unit into the record's (1000 for m to km), folded into the unit
    // conversion: one rounding, none for a value stated in the record's own unit.
    void f64(std::string_view keyword, double& field, std::optional<std::string_view> units, double divisor = 1.0) {
        // Absence becomes missing_field only when no earlier error is pending, which keeps the
        // first error. A value that failed to convert leaves field unchanged.
        std::optional<double> value;
        optional_f64(keyword, value, units, divisor);
        if (!error_ && !value) error_ = NdmError::missing_field(keyword, block_);
        if (value) field = *value;
    }
    void optional_f64(std::string_view keyword, std::optional<double>& field, std::optional<std::string_view> units,
                      double divisor = 1.0) {
        if (error_) return;
        // With a unit, optional_f64_in applies the divisor inside the unit conversion. Without a
        // unit, the raw number is divided here. For example, MISS_DISTANCE 1500 in m with divisor
        // 1e3 gives 1.5 km.
        auto value = units ? map_.optional_f64_in(keyword, *units, divisor) : map_.optional_f64(keyword);
        if (!value) error_ = std::move(value.error());
        else if (*value) field = units ? **value : **value / divisor;
    }
    void optional_u32(std::string_view keyword, std::optional<std::uint32_t>& field) {
        if (error_) return;
        if (auto value = map_.optional_u32(keyword)) field = *value;
        else error_ = std::move(value.error());
    }
    void optional_flag(std::string_view keyword, std::optional<bool>& field) {
        if (error_) return;
        if (auto value = parse_yes_no(map_, keyword)) field = *value;
        else error_ = std::move(value.error());
    }
    // An R, T, N triple in metres (or m/s), present only when all three keywords are.
    void optional_rtn_km_from_m(const std::array<std::string_view, 3>& keywords, std::string_view units,
                                std::optional<RtnVector>& field) {
        // If any one of the three keywords is absent, the field stays empty and no error is
        // raised. If all three are present, each is read as a required number and divided by 1e3,
        // so an R of 250 m becomes 0.25 km.
        if (error_ || !std::ranges::all_of(keywords, [&](auto k) { return map_.find(k) != nullptr; })) return;
        RtnVector vector{};
        for (std::size_t i = 0; i < 3; ++i) f64(keywords[i], vector[i], units, 1e3);
        if (!error_) field = vector;
    }
    // parse must return a value that tests as bool and offers operator* and error(), as
    // std::expected does. The keyword is read as required text first.
    template <typename T, typename Parse>
    void parsed(std::string_view keyword, T& field, Parse parse) {
        std::string text_value;
        text(keyword, text_value);
        if (error_) return;
        if (auto value = parse(text_value)) field = *value;
        else error_ = std::move(value.error());
    }
    // This only checks that the keywords are present and ignores error_. The optional groups below
    // use it to decide whether they exist at all.
    [[nodiscard]] bool any_of(std::initializer_list<std::string_view> keywords) const {
        return std::ranges::any_of(keywords, [&](auto k) { return map_.find(k) != nullptr; });
    }

private:
    const KvnKeywordMap& map_;
    std::string_view block_;
    std::optional<NdmError> error_;
};

// The group exists only when at least one of its ten keywords appears. In that case each keyword
// is read optionally: spans in days, residuals in percent, and weighted RMS with no unit check. An
// error stays pending in read for the caller to check.
std::optional<CDMODParameters> read_od_parameters(BlockReader& read) {
    if (!read.any_of({"TIME_LASTOB_START", "TIME_LASTOB_END", "RECOMMENDED_OD_SPAN", "ACTUAL_OD_SPAN", "OBS_AVAILABLE",
                      "OBS_USED", "TRACKS_AVAILABLE", "TRACKS_USED", "RESIDUALS_ACCEPTED", "WEIGHTED_RMS"}))
        return std::nullopt;
    CDMODParameters od;
    read.optional_epoch("TIME_LASTOB_START", od.time_lastob_start);
    read.optional_epoch("TIME_LASTOB_END", od.time_lastob_end);
    read.optional_f64("RECOMMENDED_OD_SPAN", od.recommended_od_span, "d");
    read.optional_f64("ACTUAL_OD_SPAN", od.actual_od_span, "d");
    read.optional_u32("OBS_AVAILABLE", od.obs_available);
    read.optional_u32("OBS_USED", od.obs_used);
    read.optional_u32("TRACKS_AVAILABLE", od.tracks_available);
    read.optional_u32("TRACKS_USED", od.tracks_used);
    read.optional_f64("RESIDUALS_ACCEPTED", od.residuals_accepted, "%");
    read.optional_f64("WEIGHTED_RMS", od.weighted_rms, std::nullopt);
    return od;
}

// Same pattern as the OD group. The divisor stays 1, so the values keep their file units, and only
// the stated units are checked.
std::optional<CDMAdditionalParameters> read_additional_parameters(BlockReader& read) {
    if (!read.any_of({"AREA_PC", "CD_AREA_OVER_MASS", "CR_AREA_OVER_MASS", "THRUST_ACCELERATION", "SEDR"}))
        return std::nullopt;
    CDMAdditionalParameters parameters;
    read.optional_f64("AREA_PC", parameters.area_pc, "m**2");
    read.optional_f64("CD_AREA_OVER_MASS", parameters.cd_area_over_mass, "m**2/kg");
    read.optional_f64("CR_AREA_OVER_MASS", parameters.cr_area_over_mass, "m**2/kg");
    read.optional_f64("THRUST_ACCELERATION", parameters.thrust_acceleration, "m/s**2");
    read.optional_f64("SEDR", parameters.sedr, "W/kg");
    return parameters;
}

// OBJECT opens the block; which object it is follows from the block's place (a label
// for the other place is refused before the blocks are read).
constexpr std::array<std::string_view, 1> OBJECT_BLOCK_STRUCTURE = {"OBJECT"};

// tokens holds one object's block, from the comments just before its OBJECT keyword to the next
// block or the end of the message. The frame, state and covariance are read before the identity
// and model fields, and the state is stamped at tca.
std::expected<CDMObjectData, NdmError> read_object(std::span<const KvnToken> tokens,
                                                   const time::ModifiedJulianDate& tca, IgnoredKeywords& ignored) {
    auto built = KvnKeywordMap::build(tokens);
    if (!built) return failure(built);
    BlockReader read(*built, "cdm object");
    CDMObjectData object;
    // Every comment anywhere in the block goes to the object, including comments that follow its
    // keywords.
    for (const KvnToken& token : tokens)
        if (token.kind() == KvnToken::Kind::Comment) object.comments.emplace_back(token.text());
    // reference_frame may end up empty for a registry frame without a model. ref_frame_name then
    // keeps the raw REF_FRAME text as kept_reference_frame_name decides.
    read.parsed("REF_FRAME", object.reference_frame, read_ndm_reference_frame);
    if (const auto* frame = built->find("REF_FRAME"))
        object.ref_frame_name = kept_reference_frame_name(frame->value, object.reference_frame);
    std::array<double, 6> state{};
    constexpr std::array<std::string_view, 6> STATE = {"X", "Y", "Z", "X_DOT", "Y_DOT", "Z_DOT"};
    // Indices 0 to 2 are positions in km and 3 to 5 are velocities in km/s. The divisor is 1,
    // because the message already uses the record's units here.
    for (std::size_t i = 0; i < 6; ++i) read.f64(STATE[i], state[i], i < 3 ? "km" : "km/s");
    read.set_block("cdm object covariance");
    std::array<double, 21> covariance{};
    // covariance_element_units gives each element's standard unit by index, and the divisor 1e6
    // turns metre squares into km squares. For example, a CR_R of 1e6 m**2 becomes 1 km**2.
    for (std::size_t k = 0; k < 21; ++k)
        read.f64(CDM_COVARIANCE_KEYWORDS[k], covariance[k], covariance_element_units(static_cast<int>(k), true), 1e6);
    // The matrix is assembled only after the state and all 21 elements have been read without
    // error.
    if (read.error()) return std::unexpected(*read.error());
    auto matrix = ndm_covariance_from_lower_triangle(covariance, elements::CovarianceType::Relative);
    if (!matrix) return failure(matrix);
    object.covariance = std::move(*matrix);
    read.set_block("cdm object");
    read.text("OBJECT_DESIGNATOR", object.object_designator);
    read.text("CATALOG_NAME", object.catalog_name);
    read.text("OBJECT_NAME", object.object_name);
    read.text("INTERNATIONAL_DESIGNATOR", object.international_designator);
    read.optional_text("OBJECT_TYPE", object.object_type);
    read.optional_text("OPERATOR_ORGANIZATION", object.operator_organization);
    read.text("EPHEMERIS_NAME", object.ephemeris_name);
    read.parsed("COVARIANCE_METHOD", object.covariance_method, parse_cdm_covariance_method);
    read.parsed("MANEUVERABLE", object.maneuverable, parse_cdm_maneuverable);
    read.optional_text("GRAVITY_MODEL", object.gravity_model);
    read.optional_text("ATMOSPHERIC_MODEL", object.atmospheric_model);
    read.optional_text("N_BODY_PERTURBATIONS", object.n_body_perturbations);
    read.optional_flag("SOLAR_RAD_PRESSURE", object.solar_rad_pressure);
    read.optional_flag("EARTH_TIDES", object.earth_tides);
    read.optional_flag("INTRACK_THRUST", object.intrack_thrust);
    // These helpers return nullopt only when none of their keywords appear. An error inside them
    // still yields a group, so the error check below is what stops the read.
    object.od_parameters = read_od_parameters(read);
    object.additional_parameters = read_additional_parameters(read);
    if (read.error()) return std::unexpected(*read.error());
    // Keywords are collected as ignored only after every read has succeeded. OBJECT counts as
    // structure, not as an unknown keyword.
    ignored.collect(*built, OBJECT_BLOCK_STRUCTURE);
    object.state.epoch = tca;
    object.state.position = {state[0], state[1], state[2]};
    object.state.velocity = elements::CartesianVector{state[3], state[4], state[5]};
    // Without a modelled frame, the state gets UNMODELLED_STATE_FRAME while ref_frame_name keeps
    // the frame's name.
    object.state.reference_frame = object.reference_frame.value_or(UNMODELLED_STATE_FRAME);
    return object;
}

// A null element adds nothing, so an absent optional XML group is skipped. Each child becomes one
// token, in document order.
void append_children(std::vector<KvnToken>& tokens, const XmlElement* element) {
    if (!element) return;
    for (const XmlElement& child : element->children) tokens.push_back(child.to_kvn_token());
}

// A comment opens the block of the keyword that follows it: comments before
// CREATION_DATE are the header's, those before TCA the relative metadata's, those
// before OBJECT the object's. A comment after its block's first keyword (TCA,
// OBJECT) stays in that block, so messages that put them there read the same.
bool is_header_keyword(std::string_view keyword) {
    // Any other keyword before the first object block counts as relative metadata, so the comments
    // before it go there.
    return keyword == "CCSDS_CDM_VERS" || keyword == "CREATION_DATE" || keyword == "ORIGINATOR" ||
           keyword == "MESSAGE_FOR" || keyword == "MESSAGE_ID";
}

// The start of an object block: its OBJECT token less the comments right before it.
std::size_t object_block_start(const std::vector<KvnToken>& tokens, std::size_t object) {
    while (object > 0 && tokens[object - 1].kind() == KvnToken::Kind::Comment) --object;
    return object;
}

}  // namespace

// Finds exactly two OBJECT key-values and checks their labels. It then splits the tokens into a
// head (header and relative metadata) and two object blocks, hands out the head comments, and
// reads the head and then each object in order.
std::expected<CDM, NdmError> CDM::from_tokens(const std::vector<KvnToken>& tokens) {
    std::vector<std::size_t> objects;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (tokens[i].kind() == KvnToken::Kind::KeyValue && tokens[i].keyword() == "OBJECT") objects.push_back(i);
    // One, three or more OBJECT keywords all fail here, before any field is read.
    if (objects.size() != 2)
        return std::unexpected(NdmError::missing_field("OBJECT", "cdm (expected exactly two OBJECT blocks)"));
    // The blocks are taken in order, but two blocks of one label mean a message that
    // lost or mislabelled one of its objects: reading the second as object 2 would hide it.
    if (const KvnToken &first = tokens[objects[0]], &second = tokens[objects[1]];
        trimmed_upper(first.value()) == trimmed_upper(second.value())) {
        return std::unexpected(NdmError::invalid_value(
            "OBJECT", second.value(),
            fmt::format("given twice (lines {} and {}); a CDM holds one OBJECT1 and one OBJECT2 block",
                        first.source_line(), second.source_line())));
    }
    // Nor is a block labelled for the other place read as this one: object 1 is the
    // primary, and the relative state is measured from it, so a swap would silently
    // change both. Other labels keep their place.
    for (std::size_t place = 0; place < 2; ++place) {
        // For example, OBJECT2 in the first place fails. A label that is neither OBJECT1 nor
        // OBJECT2 is read in the place where it appears.
        const KvnToken& token = tokens[objects[place]];
        if (trimmed_upper(token.value()) == (place == 0 ? "OBJECT2" : "OBJECT1")) {
            return std::unexpected(NdmError::invalid_value(
                "OBJECT", token.value(),
                fmt::format("the {} object block (line {}) carries the other object's label; a CDM gives the "
                            "OBJECT1 block first, then the OBJECT2 block",
                            place == 0 ? "first" : "second", token.source_line())));
        }
    }
    // Each block starts at its leading comments, so comments just before OBJECT belong to that
    // object and not to the block before it. Object 1's block ends where object 2's comments
    // begin.
    const std::size_t start1 = object_block_start(tokens, objects[0]);
    const std::size_t start2 = object_block_start(tokens, objects[1]);
    const std::span<const KvnToken> all(tokens);
    const auto head = all.first(start1);
    CDM cdm;
    std::vector<std::string_view> pending;
    // Comments are buffered in pending until the next key-value arrives, and that keyword decides
    // whether they go to the header or the relative metadata.
    for (const KvnToken& token : head) {
        if (token.kind() == KvnToken::Kind::Comment) {
            pending.push_back(token.text());
        } else if (token.kind() == KvnToken::Kind::KeyValue) {
            auto& comments = is_header_keyword(token.keyword()) ? cdm.header.comments : cdm.relative_metadata.comments;
            comments.insert(comments.end(), pending.begin(), pending.end());
            pending.clear();
        }
    }
    // One keyword map over the whole head serves both the header and the relative metadata, so a
    // read does not depend on where its keyword sits within the head.
    auto built = KvnKeywordMap::build(head);
    if (!built) return failure(built);
    BlockReader read(*built, "cdm header");
    read.text("CCSDS_CDM_VERS", cdm.header.message_version);
    // The version is checked as exact text right after it is read, so any version other than 1.0
    // fails before the other fields. A missing version leaves its error pending instead.
    if (!read.error() && cdm.header.message_version != "1.0")
        return std::unexpected(NdmError::unsupported_version("CDM", cdm.header.message_version));
    read.epoch("CREATION_DATE", cdm.header.creation_date);
    read.text("ORIGINATOR", cdm.header.originator);
    read.optional_text("MESSAGE_FOR", cdm.header.message_for);
    read.text("MESSAGE_ID", cdm.header.message_id);
    read.set_block("cdm relative metadata");
    CDMRelativeMetadata& relative = cdm.relative_metadata;
    read.epoch("TCA", relative.tca);
    // MISS_DISTANCE is the only required number of the relative metadata, converted from m to km
    // with divisor 1e3.
    read.f64("MISS_DISTANCE", relative.miss_distance, "m", 1e3);
    read.optional_f64("RELATIVE_SPEED", relative.relative_speed, "m/s", 1e3);
    read.optional_rtn_km_from_m({"RELATIVE_POSITION_R", "RELATIVE_POSITION_T", "RELATIVE_POSITION_N"}, "m",
                                relative.relative_position);
    read.optional_rtn_km_from_m({"RELATIVE_VELOCITY_R", "RELATIVE_VELOCITY_T", "RELATIVE_VELOCITY_N"}, "m/s",
                                relative.relative_velocity);
    read.optional_epoch("START_SCREEN_PERIOD", relative.start_screen_period);
    read.optional_epoch("STOP_SCREEN_PERIOD", relative.stop_screen_period);
    read.optional_text("SCREEN_VOLUME_FRAME", relative.screen_volume_frame);
    read.optional_text("SCREEN_VOLUME_SHAPE", relative.screen_volume_shape);
    read.optional_f64("SCREEN_VOLUME_X", relative.screen_volume_x, "m", 1e3);
    read.optional_f64("SCREEN_VOLUME_Y", relative.screen_volume_y, "m", 1e3);
    read.optional_f64("SCREEN_VOLUME_Z", relative.screen_volume_z, "m", 1e3);
    read.optional_epoch("SCREEN_ENTRY_TIME", relative.screen_entry_time);
    read.optional_epoch("SCREEN_EXIT_TIME", relative.screen_exit_time);
    read.optional_f64("COLLISION_PROBABILITY", relative.collision_probability, std::nullopt);
    read.optional_text("COLLISION_PROBABILITY_METHOD", relative.collision_probability_method);
    // Header and relative-metadata errors are reported before any object block is read.
    if (read.error()) return std::unexpected(*read.error());
    // One collector gathers the ignored keywords of the head and both objects, and warns once,
    // only when the whole message has been read.
    IgnoredKeywords ignored;
    ignored.collect(*built);
    // Object 1 takes the tokens from start1 up to start2, and object 2 takes the rest. Both states
    // are stamped at the TCA just read.
    auto object1 = read_object(all.subspan(start1, start2 - start1), relative.tca, ignored);
    if (!object1) return failure(object1);
    auto object2 = read_object(all.subspan(start2), relative.tca, ignored);
    if (!object2) return failure(object2);
    cdm.object1 = std::move(*object1);
    cdm.object2 = std::move(*object2);
    ignored.warn("CDM");
    return cdm;
}

std::expected<CDM, NdmError> CDM::from_kvn(std::string_view text) {
    auto tokens = tokenize_kvn(text);
    if (!tokens) return failure(tokens);
    return from_tokens(*tokens);
}

std::expected<CDM, NdmError> CDM::from_xml(std::string_view text) {
    auto root = parse_xml_document(text);
    if (!root) return failure(root);
    auto message = single_ndm_message(*root, "cdm", "CDM");
    if (!message) return failure(message);
    return from_xml_element(**message);
}

// A failure in any message fails the whole call; no partial list is returned.
std::expected<std::vector<CDM>, NdmError> CDM::all_from_xml(std::string_view text) {
    auto root = parse_xml_document(text);
    if (!root) return failure(root);
    std::vector<CDM> messages;
    for (const XmlElement* message : ndm_messages(*root, "cdm")) {
        auto cdm = from_xml_element(*message);
        if (!cdm) return failure(cdm);
        messages.push_back(std::move(*cdm));
    }
    return messages;
}

// Flattens the XML into tokens in KVN order and reuses from_tokens. The order is: the version, the
// header children, the relative metadata with relativeStateVector's children inlined, then for
// each segment its metadata and four data groups.
std::expected<CDM, NdmError> CDM::from_xml_element(const XmlElement& message) {
    const std::string* version = message.attribute("version");
    if (!version)
        return std::unexpected(xml_structure_error(message, "<" + message.name + "> missing version attribute"));
    std::vector<KvnToken> tokens;
    tokens.push_back(KvnToken::key_value("CCSDS_CDM_VERS", *version, std::nullopt, 0));
    const XmlElement* header = message.first_child("header");
    if (!header) return std::unexpected(xml_structure_error(message, "CDM missing <header>"));
    append_children(tokens, header);
    const XmlElement* body = message.first_child("body");
    if (!body) return std::unexpected(xml_structure_error(message, "CDM missing <body>"));
    const XmlElement* relative = body->first_child("relativeMetadataData");
    if (!relative) return std::unexpected(xml_structure_error(*body, "CDM missing <relativeMetadataData>"));
    for (const XmlElement& child : relative->children) {
        if (child.name == "relativeStateVector")
            append_children(tokens, &child);
        else
            tokens.push_back(child.to_kvn_token());
    }
    // Children of body other than segment are skipped. Each segment must have metadata, while data
    // is optional, and only the first child of each of the four named groups is used.
    for (const XmlElement& segment : body->children) {
        if (segment.name != "segment") continue;
        const XmlElement* metadata = segment.first_child("metadata");
        if (!metadata) return std::unexpected(xml_structure_error(segment, "CDM segment missing <metadata>"));
        append_children(tokens, metadata);
        if (const XmlElement* data = segment.first_child("data")) {
            for (const std::string_view group :
                 {"odParameters", "additionalParameters", "stateVector", "covarianceMatrix"})
                append_children(tokens, data->first_child(group));
        }
    }
    return from_tokens(tokens);
}

std::expected<CDM, NdmError> CDM::from_str_any(std::string_view text) {
    // Byte order marks are removed before the text is tested for XML, so a marked XML document is
    // not taken for KVN.
    text = without_byte_order_marks(text);
    return looks_like_xml(text) ? from_xml(text) : from_kvn(text);
}

}  // namespace tarvelo::schemas::ccsds
