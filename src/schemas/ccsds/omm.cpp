/*
 * Reads and writes OMM messages in both KVN and XML. Either encoding becomes a list of KVN tokens:
 * tokenize_kvn produces it for KVN, and from_xml_element flattens the XML element tree into it.
 * parse_tokens then assigns comments to blocks, builds one KvnKeywordMap and reads the header,
 * metadata, mean elements, TLE parameters and covariance in that order, because the epoch needs
 * the metadata's time system and the covariance needs the metadata frame. For writing, blocks_of
 * turns an OMM into keyword fields once, and to_kvn and to_xml render the same texts, so both
 * encodings carry identical numbers. Angles are held in radians and written in degrees.
 */
#include "schemas/ccsds/omm.hpp"

#include <algorithm>
#include <array>
#include <numbers>

#include <fmt/format.h>

#include "common/float_text.hpp"
#include "schemas/ccsds/ignored_keywords.hpp"
#include "schemas/ccsds/kvn_keyword_map.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_covariance.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/ndm_text.hpp"
#include "schemas/ccsds/ndm_values.hpp"

namespace tarvelo::schemas::ccsds {

namespace {

// 180/π, used only when writing angles; reading multiplies by pi/180 instead.
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
// The only bare lines parse_tokens accepts; any other plain line is a syntax error.
constexpr std::array<std::string_view, 6> MARKERS = {"META_START",       "META_STOP",      "DATA_START",
                                                     "DATA_STOP",        "COVARIANCE_START", "COVARIANCE_STOP"};
// The first of these keywords closes the header for comment assignment.
constexpr std::array<std::string_view, 6> METADATA_KEYWORDS = {"OBJECT_NAME", "OBJECT_ID", "CENTER_NAME",
                                                               "REF_FRAME",   "TIME_SYSTEM", "MEAN_ELEMENT_THEORY"};

// Only key-value tokens count, so a comment whose text is OBJECT_NAME does not close the header.
bool is_metadata_keyword(const KvnToken& token) {
    return token.kind() == KvnToken::Kind::KeyValue &&
           std::ranges::find(METADATA_KEYWORDS, token.keyword()) != METADATA_KEYWORDS.end();
}

// Reads required texts into fields in order; the first missing one fails.
std::expected<void, NdmError> read_texts(const KvnKeywordMap& map, std::string_view block,
                                         std::initializer_list<std::pair<std::string_view, std::string*>> fields) {
    // Fields are filled in the order given; fields before the one that fails have already been
    // written.
    for (const auto& [keyword, field] : fields) {
        auto text = map.required_text(keyword, block);
        if (!text) return failure(text);
        *field = std::move(*text);
    }
    return {};
}

std::expected<time::ModifiedJulianDate, NdmError> omm_required_epoch(const KvnKeywordMap& map, std::string_view keyword,
                                                                 std::string_view block, time::TimeSystem system) {
    // A missing keyword fails before any epoch parsing is tried.
    auto text = map.required_text(keyword, block);
    if (!text) return failure(text);
    return parse_ndm_epoch(*text, system);
}

// An absent keyword yields 0, but a present, malformed value is still an error.
std::expected<std::uint32_t, NdmError> u32_or_zero(const KvnKeywordMap& map, std::string_view keyword) {
    auto value = map.optional_u32(keyword);
    if (!value) return failure(value);
    return value->value_or(0);
}

// Each value is parsed right after it is read, so the error reported is the first one in order:
// name, id, center, frame, time system, theory.
std::expected<void, NdmError> read_omm_metadata(const KvnKeywordMap& map, OMMMetadata& metadata) {
    constexpr std::string_view block = "omm metadata";
    std::string frame;
    std::string system;
    std::string theory;
    if (auto read = read_texts(map, block,
                               {{"OBJECT_NAME", &metadata.object_name},
                                {"OBJECT_ID", &metadata.object_id},
                                {"CENTER_NAME", &metadata.center_name},
                                {"REF_FRAME", &frame}});
        !read)
        return read;
    auto parsed_frame = read_ndm_reference_frame(frame);
    if (!parsed_frame) return failure(parsed_frame);
    metadata.reference_frame = *parsed_frame;
    // Both the parsed frame and the name chosen by kept_reference_frame_name are stored; blocks_of
    // passes both back to ndm_reference_frame_text when writing.
    metadata.ref_frame_name = kept_reference_frame_name(frame, *parsed_frame);
    if (auto read = read_texts(map, block, {{"TIME_SYSTEM", &system}}); !read) return read;
    auto parsed_system = parse_ndm_time_system(system);
    if (!parsed_system) return failure(parsed_system);
    metadata.time_system = *parsed_system;
    if (auto read = read_texts(map, block, {{"MEAN_ELEMENT_THEORY", &theory}}); !read) return read;
    auto parsed_theory = parse_mean_element_theory(theory);
    if (!parsed_theory) return failure(parsed_theory);
    metadata.mean_element_theory = *parsed_theory;
    return {};
}

std::expected<OMMMeanElements, NdmError> read_mean_elements(const KvnKeywordMap& map, time::TimeSystem system) {
    constexpr std::string_view block = "omm data";
    OMMMeanElements elements;
    auto epoch = omm_required_epoch(map, "EPOCH", block, system);
    if (!epoch) return failure(epoch);
    elements.epoch = *epoch;
    // Exactly one of MEAN_MOTION and SEMI_MAJOR_AXIS is allowed: both are rejected as invalid, and
    // neither is reported as MEAN_MOTION missing.
    auto mean_motion = map.optional_f64("MEAN_MOTION", "rev/day");
    if (!mean_motion) return failure(mean_motion);
    auto semi_major_axis = map.optional_f64("SEMI_MAJOR_AXIS", "km");
    if (!semi_major_axis) return failure(semi_major_axis);
    if (*mean_motion && *semi_major_axis) {
        return std::unexpected(NdmError::invalid_value("MEAN_MOTION", "<both present>",
                                                       "give exactly one of MEAN_MOTION or SEMI_MAJOR_AXIS"));
    }
    if (!*mean_motion && !*semi_major_axis) return std::unexpected(NdmError::missing_field("MEAN_MOTION", block));
    // The negated test also rejects NaN: 15.5 passes, while 0.0 and NaN fail. SEMI_MAJOR_AXIS gets
    // no sign check.
    if (*mean_motion && !(**mean_motion > 0.0)) {
        return std::unexpected(
            NdmError::invalid_value("MEAN_MOTION", text::plain(**mean_motion), "mean motion must be positive"));
    }
    elements.mean_motion = *mean_motion;
    elements.semi_major_axis = *semi_major_axis;
    auto eccentricity = map.required_f64("ECCENTRICITY", block);
    if (!eccentricity) return failure(eccentricity);
    // The negated range test rejects NaN too: 0.0 passes, 1.0 fails.
    if (!(*eccentricity >= 0.0 && *eccentricity < 1.0)) {
        return std::unexpected(
            NdmError::invalid_value("ECCENTRICITY", text::plain(*eccentricity), "eccentricity must be in [0, 1)"));
    }
    elements.eccentricity = *eccentricity;
    for (const auto& [keyword, field] : {std::pair{"INCLINATION", &elements.inclination},
                                         std::pair{"RA_OF_ASC_NODE", &elements.ascending_node},
                                         std::pair{"ARG_OF_PERICENTER", &elements.argument_of_periapsis},
                                         std::pair{"MEAN_ANOMALY", &elements.mean_anomaly}}) {
        // The angle is read in degrees and stored in radians: 90 deg becomes about 1.5708.
        auto degrees = map.required_f64(keyword, block, "deg");
        if (!degrees) return failure(degrees);
        *field = *degrees * (std::numbers::pi / 180.0);
    }
    auto gm = map.optional_f64("GM");
    if (!gm) return failure(gm);
    elements.gm = *gm;
    return elements;
}

std::expected<std::optional<OMMTLEParameters>, NdmError> read_tle_parameters(const KvnKeywordMap& map) {
    // The TLE block exists only if EPHEMERIS_TYPE or NORAD_CAT_ID appears; BSTAR alone does not
    // create it.
    if (!map.find("EPHEMERIS_TYPE") && !map.find("NORAD_CAT_ID")) return std::nullopt;
    OMMTLEParameters parameters;
    // Without CLASSIFICATION_TYPE the classification keeps OMMTLEParameters' default.
    if (const auto* entry = map.find("CLASSIFICATION_TYPE")) {
        const auto classification = elements::classification_from_code(entry->value);
        if (!classification) {
            return std::unexpected(
                NdmError::invalid_value("CLASSIFICATION_TYPE", entry->value, classification.error().message()));
        }
        parameters.classification = *classification;
    }
    auto ephemeris_type = u32_or_zero(map, "EPHEMERIS_TYPE");
    if (!ephemeris_type) return failure(ephemeris_type);
    // Only the low 8 bits are kept: 257 becomes 1.
    parameters.ephemeris_type = static_cast<std::uint8_t>(*ephemeris_type & 0xFF);
    auto norad = map.optional_u32("NORAD_CAT_ID");
    if (!norad) return failure(norad);
    // Once the block exists NORAD_CAT_ID is required, even when only EPHEMERIS_TYPE caused the
    // block to be read.
    if (!*norad) return std::unexpected(NdmError::missing_field("NORAD_CAT_ID", "omm tle parameters"));
    parameters.norad_cat_id = **norad;
    for (const auto& [keyword, field] : {std::pair{"ELEMENT_SET_NO", &parameters.element_set_no},
                                         std::pair{"REV_AT_EPOCH", &parameters.rev_at_epoch}}) {
        auto value = u32_or_zero(map, keyword);
        if (!value) return failure(value);
        *field = *value;
    }
    for (const auto& [keyword, field] :
         {std::pair{"BSTAR", &parameters.bstar}, std::pair{"BTERM", &parameters.bterm}}) {
        auto value = map.optional_f64(keyword);
        if (!value) return failure(value);
        *field = *value;
    }
    auto dot = map.optional_f64("MEAN_MOTION_DOT");
    if (!dot) return failure(dot);
    // MEAN_MOTION_DOT defaults to 0 rather than staying optional; blocks_of always writes it.
    parameters.mean_motion_dot = dot->value_or(0.0);
    for (const auto& [keyword, field] :
         {std::pair{"MEAN_MOTION_DDOT", &parameters.mean_motion_ddot}, std::pair{"AGOM", &parameters.agom}}) {
        auto value = map.optional_f64(keyword);
        if (!value) return failure(value);
        *field = *value;
    }
    return parameters;
}

// One keyword line of either encoding.
struct Field {
    std::string_view keyword;
    std::string text;
    // Without units the value is written bare in KVN and has no units attribute in XML.
    std::optional<std::string_view> units;
};

// Fixed-decimal form, used for the mean elements and GM.
std::string fixed(double value, int decimals) { return format_kvn_fixed(value, decimals); }

// One field list per block, each in output order, shared by to_kvn and to_xml.
struct Blocks {
    std::vector<Field> header;
    std::vector<Field> metadata;
    std::vector<Field> mean_elements;
    std::vector<Field> tle_parameters;
    std::vector<Field> covariance;
};

std::expected<std::vector<Field>, NdmError> covariance_fields(const elements::CovarianceMatrix& covariance,
                                                              std::string_view frame_name) {
    // Elements in their shortest exact form: a read, write and read keeps every bit.
    auto frame = ndm_covariance_frame_text(covariance.covariance_type, frame_name);
    if (!frame) return failure(frame);
    // A matrix smaller than 6 in either dimension is rejected, and the message reports only the
    // row count. Only the lower triangle of the leading 6x6 is written.
    if (covariance.matrix.rows() < 6 || covariance.matrix.cols() < 6) {
        return std::unexpected(NdmError::inconsistent_covariance(
            fmt::format("covariance must be at least 6x6, got {}", covariance.matrix.rows())));
    }
    std::vector<Field> fields = {{"COV_REF_FRAME", std::move(*frame), std::nullopt}};
    // 21 = 6·7/2 lower-triangle elements; lower_triangle_index maps k to (row, column) in the
    // order of COVARIANCE_KEYWORDS.
    for (int k = 0; k < 21; ++k) {
        const auto [row, column] = lower_triangle_index(k);
        fields.push_back({COVARIANCE_KEYWORDS[k], format_ndm_real(covariance.matrix(row, column)), std::nullopt});
    }
    return fields;
}

// The keyword lines of every block, the header's in the ODM order: CLASSIFICATION,
// CREATION_DATE, ORIGINATOR, MESSAGE_ID.
std::expected<Blocks, NdmError> blocks_of(const OMM& omm) {
    Blocks blocks;
    if (omm.header.classification)
        blocks.header.push_back({"CLASSIFICATION", *omm.header.classification, std::nullopt});
    blocks.header.push_back({"CREATION_DATE", format_ndm_creation_date(omm.header.creation_date), std::nullopt});
    blocks.header.push_back({"ORIGINATOR", omm.header.originator, std::nullopt});
    if (omm.header.message_id) blocks.header.push_back({"MESSAGE_ID", *omm.header.message_id, std::nullopt});
    // The frame text is built before the identity check; either failure aborts the whole write.
    auto frame = ndm_reference_frame_text(omm.metadata.reference_frame, omm.metadata.ref_frame_name);
    if (!frame) return failure(frame);
    if (auto identity = check_mandatory_identity(omm.metadata.object_name, omm.metadata.object_id,
                                                 omm.metadata.center_name);
        !identity)
        return failure(identity);
    blocks.metadata = {
        {"OBJECT_NAME", omm.metadata.object_name, std::nullopt},
        {"OBJECT_ID", omm.metadata.object_id, std::nullopt},
        {"CENTER_NAME", omm.metadata.center_name, std::nullopt},
        {"REF_FRAME", std::move(*frame), std::nullopt},
        {"TIME_SYSTEM", std::string(time::to_string(omm.metadata.time_system)), std::nullopt},
        {"MEAN_ELEMENT_THEORY", std::string(to_string(omm.metadata.mean_element_theory)), std::nullopt},
    };
    const OMMMeanElements& elements = omm.mean_elements;
    auto& mean = blocks.mean_elements;
    mean.push_back({"EPOCH", format_ndm_epoch(elements.epoch, omm.metadata.time_system), std::nullopt});
    // Each is written only when set; the reader accepts exactly one of the two.
    if (elements.semi_major_axis) mean.push_back({"SEMI_MAJOR_AXIS", fixed(*elements.semi_major_axis, 6), "km"});
    if (elements.mean_motion) mean.push_back({"MEAN_MOTION", fixed(*elements.mean_motion, 8), "rev/day"});
    mean.push_back({"ECCENTRICITY", fixed(elements.eccentricity, 8), std::nullopt});
    // Radians back to degrees with 8 decimals: π/2 gives 90.00000000.
    mean.push_back({"INCLINATION", fixed(elements.inclination * DEGREES_PER_RADIAN, 8), "deg"});
    mean.push_back({"RA_OF_ASC_NODE", fixed(elements.ascending_node * DEGREES_PER_RADIAN, 8), "deg"});
    mean.push_back({"ARG_OF_PERICENTER", fixed(elements.argument_of_periapsis * DEGREES_PER_RADIAN, 8), "deg"});
    mean.push_back({"MEAN_ANOMALY", fixed(elements.mean_anomaly * DEGREES_PER_RADIAN, 8), "deg"});
    if (elements.gm) mean.push_back({"GM", fixed(*elements.gm, 8), "km**3/s**2"});
    if (const auto& tle = omm.tle_parameters) {
        auto& out = blocks.tle_parameters;
        out.push_back({"EPHEMERIS_TYPE", std::to_string(tle->ephemeris_type), std::nullopt});
        // The classification is written as its one-character code, the form
        // classification_from_code reads back.
        out.push_back({"CLASSIFICATION_TYPE", std::string(1, elements::classification_code(tle->classification)),
                       std::nullopt});
        out.push_back({"NORAD_CAT_ID", std::to_string(tle->norad_cat_id), std::nullopt});
        out.push_back({"ELEMENT_SET_NO", std::to_string(tle->element_set_no), std::nullopt});
        out.push_back({"REV_AT_EPOCH", std::to_string(tle->rev_at_epoch), std::nullopt});
        // Shortest exact form: every digit a TLE field holds comes back (the mean motion's
        // first derivative has eight, more than a seven-digit form keeps).
        if (tle->bstar) out.push_back({"BSTAR", format_ndm_real(*tle->bstar), "1/ER"});
        if (tle->bterm) out.push_back({"BTERM", format_ndm_real(*tle->bterm), "m**2/kg"});
        out.push_back({"MEAN_MOTION_DOT", format_ndm_real(tle->mean_motion_dot), "rev/day**2"});
        if (tle->mean_motion_ddot)
            out.push_back({"MEAN_MOTION_DDOT", format_ndm_real(*tle->mean_motion_ddot), "rev/day**3"});
        if (tle->agom) out.push_back({"AGOM", format_ndm_real(*tle->agom), "m**2/kg"});
    }
    // The covariance frame uses covariance_frame_name, which parse_tokens keeps separately from
    // the metadata frame.
    if (omm.covariance) {
        auto fields = covariance_fields(*omm.covariance, omm.covariance_frame_name);
        if (!fields) return failure(fields);
        blocks.covariance = std::move(*fields);
    }
    return blocks;
}

// Units go in square brackets after the value, e.g. "7000.000000 [km]".
void write_fields(KvnWriter& writer, const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        if (field.units)
            writer.write_text(field.keyword, field.text + " [" + std::string(*field.units) + "]");
        else
            writer.write_text(field.keyword, field.text);
    }
}

// Comments come first as COMMENT leaves, then each field as a leaf, with its unit as an attribute.
XmlElement element_of(std::string name, const std::vector<Field>& fields, const std::vector<std::string>& comments = {}) {
    XmlElement element{std::move(name), {}, {}, {}};
    for (const std::string& comment : comments) element.children.push_back(XmlElement::leaf("COMMENT", comment));
    for (const Field& field : fields) {
        element.children.push_back(XmlElement::leaf(
            std::string(field.keyword), field.text,
            field.units ? std::optional<std::string>(std::string(*field.units)) : std::nullopt));
    }
    return element;
}

}  // namespace

std::expected<OMM, NdmError> OMM::from_kvn(std::string_view text) {
    auto tokens = tokenize_kvn(text);
    if (!tokens) return failure(tokens);
    return parse_tokens(*tokens);
}

std::expected<OMM, NdmError> OMM::parse_tokens(const std::vector<KvnToken>& tokens) {
    OMM omm;
    for (const KvnToken& token : tokens) {
        // Any bare line other than a marker is rejected before anything else is read, with its
        // line number.
        if (token.kind() == KvnToken::Kind::Line && std::ranges::find(MARKERS, token.text()) == MARKERS.end()) {
            return std::unexpected(NdmError::kvn_syntax(
                token.text(), "expected 'KEY = value', a COMMENT, or a structural marker", token.line()));
        }
    }
    // A comment opens the block of the keyword after it: those before CREATION_DATE
    // are the header's, those before OBJECT_NAME (or META_START) the metadata's.
    bool header_open = true;
    // Comments wait here until the next keyword decides whether they belong to the header or the
    // metadata; they are views into tokens, which outlives them.
    std::vector<std::string_view> pending;
    const auto flush = [&](std::vector<std::string>& comments) {
        comments.insert(comments.end(), pending.begin(), pending.end());
        pending.clear();
    };
    for (const KvnToken& token : tokens) {
        if (token.kind() == KvnToken::Kind::Comment) {
            if (header_open) pending.push_back(token.text());
            else omm.metadata.comments.emplace_back(token.text());
        } else if (header_open && (token.is_line("META_START") || is_metadata_keyword(token))) {
            header_open = false;
            flush(omm.metadata.comments);
        } else if (header_open && token.kind() == KvnToken::Kind::KeyValue) {
            flush(omm.header.comments);
        }
    }
    // Comments left waiting at the end, with no keyword after them, go to the metadata.
    flush(omm.metadata.comments);
    auto built = KvnKeywordMap::build(tokens);
    if (!built) return failure(built);
    const KvnKeywordMap& map = *built;
    constexpr std::string_view HEADER = "omm header";
    auto version = map.required_text("CCSDS_OMM_VERS", HEADER);
    if (!version) return failure(version);
    // Only these three version texts are accepted; "2" or "2.00" are refused.
    if (*version != "1.0" && *version != "2.0" && *version != "3.0")
        return std::unexpected(NdmError::unsupported_version("OMM", *version));
    omm.header.message_version = std::move(*version);
    auto creation_text = map.required_text("CREATION_DATE", HEADER);
    if (!creation_text) return failure(creation_text);
    auto creation = parse_ndm_creation_date(*creation_text);
    if (!creation) return failure(creation);
    omm.header.creation_date = *creation;
    if (auto read = read_texts(map, HEADER, {{"ORIGINATOR", &omm.header.originator}}); !read) return failure(read);
    // MESSAGE_ID and CLASSIFICATION stay empty when absent.
    omm.header.message_id = map.text("MESSAGE_ID");
    omm.header.classification = map.text("CLASSIFICATION");
    if (auto read = read_omm_metadata(map, omm.metadata); !read) return failure(read);
    // The epoch is parsed in the metadata's time system, so the metadata must be read first.
    auto mean_elements = read_mean_elements(map, omm.metadata.time_system);
    if (!mean_elements) return failure(mean_elements);
    omm.mean_elements = *mean_elements;
    auto tle_parameters = read_tle_parameters(map);
    if (!tle_parameters) return failure(tle_parameters);
    omm.tle_parameters = *tle_parameters;
    // The metadata frame text is the frame the covariance reader is given, alongside the keyword
    // map.
    auto metadata_frame = ndm_reference_frame_text(omm.metadata.reference_frame, omm.metadata.ref_frame_name);
    if (!metadata_frame) return failure(metadata_frame);
    auto covariance = ndm_covariance_from_keywords(map, *metadata_frame);
    if (!covariance) return failure(covariance);
    if (*covariance) {
        omm.covariance_frame_name =
            kept_covariance_frame_name((*covariance)->frame_text, (*covariance)->covariance.covariance_type);
        omm.covariance = std::move((*covariance)->covariance);
    }
    // Keywords read by nothing above only produce a warning; they do not make the read fail.
    omm.user_defined = map.user_defined();
    IgnoredKeywords ignored;
    ignored.collect(map);
    ignored.warn("OMM");
    return omm;
}

std::expected<std::string, NdmError> OMM::to_kvn() const {
    auto blocks = blocks_of(*this);
    if (!blocks) return failure(blocks);
    KvnWriter writer;
    // The version comes first, then the header comments, then the header fields.
    writer.write_text("CCSDS_OMM_VERS", header.message_version);
    for (const std::string& comment : header.comments) writer.write_comment(comment);
    write_fields(writer, blocks->header);
    // OMM KVN has no META_START / META_STOP (an OPM/OEM structure): the metadata
    // keywords follow the header directly. The reader still accepts the markers.
    for (const std::string& comment : metadata.comments) writer.write_comment(comment);
    write_fields(writer, blocks->metadata);
    write_fields(writer, blocks->mean_elements);
    write_fields(writer, blocks->tle_parameters);
    write_fields(writer, blocks->covariance);
    // User-defined keywords are written under their full stored names.
    for (const auto& [keyword, value] : user_defined) writer.write_text(keyword, value);
    return std::move(writer).finish();
}

std::expected<XmlElement, NdmError> OMM::to_xml() const {
    auto blocks = blocks_of(*this);
    if (!blocks) return failure(blocks);
    // <data> children appear in the order meanElements, tleParameters, covarianceMatrix,
    // userDefinedParameters.
    XmlElement data = element_of("data", {});
    data.children.push_back(element_of("meanElements", blocks->mean_elements));
    if (tle_parameters) data.children.push_back(element_of("tleParameters", blocks->tle_parameters));
    if (covariance) data.children.push_back(element_of("covarianceMatrix", blocks->covariance));
    if (!user_defined.empty()) {
        XmlElement parameters = element_of("userDefinedParameters", {});
        for (const auto& [keyword, value] : user_defined) {
            // The 13-character "USER_DEFINED_" prefix is removed: USER_DEFINED_FOO becomes
            // parameter "FOO", and from_xml_element adds the prefix back.
            const std::string_view name = std::string_view(keyword).starts_with("USER_DEFINED_")
                                              ? std::string_view(keyword).substr(13)
                                              : std::string_view(keyword);
            parameters.children.push_back(XmlElement{"USER_DEFINED", {{"parameter", std::string(name)}}, value, {}});
        }
        data.children.push_back(std::move(parameters));
    }
    XmlElement segment = element_of("segment", {});
    segment.children = {element_of("metadata", blocks->metadata, metadata.comments), std::move(data)};
    XmlElement body = element_of("body", {});
    body.children = {std::move(segment)};
    // The version attribute is what from_xml_element reads back as CCSDS_OMM_VERS.
    XmlElement root{"omm", {{"id", "CCSDS_OMM_VERS"}, {"version", header.message_version}}, {}, {}};
    root.children = {element_of("header", blocks->header, header.comments), std::move(body)};
    return root;
}

std::expected<OMM, NdmError> OMM::from_xml(std::string_view text) {
    auto root = parse_xml_document(text);
    if (!root) return failure(root);
    auto message = single_ndm_message(*root, "omm", "OMM");
    if (!message) return failure(message);
    return from_xml_element(**message);
}

std::expected<std::vector<OMM>, NdmError> OMM::all_from_xml(std::string_view text) {
    auto root = parse_xml_document(text);
    if (!root) return failure(root);
    std::vector<OMM> messages;
    for (const XmlElement* message : ndm_messages(*root, "omm")) {
        auto omm = from_xml_element(*message);
        if (!omm) return failure(omm);
        messages.push_back(std::move(*omm));
    }
    return messages;
}

std::expected<OMM, NdmError> OMM::from_xml_element(const XmlElement& message) {
    const std::string* version = message.attribute("version");
    if (!version)
        return std::unexpected(xml_structure_error(message, "<" + message.name + "> missing version attribute"));
    std::vector<KvnToken> tokens;
    tokens.push_back(KvnToken::key_value("CCSDS_OMM_VERS", *version, std::nullopt, 0));
    const XmlElement* header = message.first_child("header");
    if (!header) return std::unexpected(xml_structure_error(message, "OMM missing <header>"));
    for (const XmlElement& child : header->children) tokens.push_back(child.to_kvn_token());
    const XmlElement* body = message.first_child("body");
    // Only the first <segment> of the first <body> is read.
    const XmlElement* segment = body ? body->first_child("segment") : nullptr;
    if (!segment) return std::unexpected(xml_structure_error(body ? *body : message, "OMM missing <body>/<segment>"));
    const XmlElement* metadata = segment->first_child("metadata");
    if (!metadata) return std::unexpected(xml_structure_error(*segment, "OMM segment missing <metadata>"));
    // The markers let parse_tokens close the header at META_START, as it does for KVN with
    // markers.
    tokens.push_back(KvnToken::text_line("META_START", 0));
    for (const XmlElement& child : metadata->children) tokens.push_back(child.to_kvn_token());
    tokens.push_back(KvnToken::text_line("META_STOP", 0));
    const XmlElement* data = segment->first_child("data");
    if (!data) return std::unexpected(xml_structure_error(*segment, "OMM segment missing <data>"));
    // Only the first element of each group is read, and groups are flattened in this fixed order
    // whatever their XML order.
    for (const std::string_view group : {"meanElements", "tleParameters", "covarianceMatrix"}) {
        if (const XmlElement* element = data->first_child(group))
            for (const XmlElement& child : element->children) tokens.push_back(child.to_kvn_token());
    }
    if (const XmlElement* parameters = data->first_child("userDefinedParameters")) {
        for (const XmlElement& child : parameters->children) {
            // Other children are skipped; a USER_DEFINED element without a parameter attribute is
            // an error.
            if (child.name != "USER_DEFINED") continue;
            const std::string* name = child.attribute("parameter");
            if (!name) return std::unexpected(xml_structure_error(child, "USER_DEFINED missing parameter attribute"));
            tokens.push_back(KvnToken::key_value_owning_keyword("USER_DEFINED_" + *name, child.text, std::nullopt, 0));
        }
    }
    return parse_tokens(tokens);
}

std::expected<OMM, NdmError> OMM::from_str_any(std::string_view text) {
    text = without_byte_order_marks(text);
    return looks_like_xml(text) ? from_xml(text) : from_kvn(text);
}

}  // namespace tarvelo::schemas::ccsds
