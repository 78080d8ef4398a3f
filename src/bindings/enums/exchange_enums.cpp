// OEMFormat, CDMManeuverable and CDMCovarianceMethod.
#include "bindings/enums/enums.hpp"

namespace tarvelo::py {

// OEMFormat is the only spec in this file that sets get_value_doc; the two CDM specs document only
// get_name.
EnumSpec& EnumBinding<schemas::OEMFormat>::spec() {
    // Static spec, so the doc and the members are built on the first call and shared by every
    // later call.
    static EnumSpec spec{
        .name = "OEMFormat",
        .doc =
            "Wire encoding selector for writing a CCSDS Orbit Ephemeris Message to a file.\n\n"
            "A message written in either encoding reads back as a structurally identical message. The\n"
            "selector is for writing only: readers detect the encoding from the file contents. The write-side\n"
            "methods accept either a member of this class or, case-insensitively, the text \"kvn\" or \"xml\".\n\n"
            "Attributes:\n"
            "    KVN: CCSDS Keyword-Value Notation, the plain-text dialect.\n"
            "    XML: CCSDS NDM/XML encoding.",
        .members = member_table<schemas::OEMFormat>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the string name of this OEM format.",
        .get_value_doc = "get_value($self)\n--\n\nReturns the integer value of this OEM format.",
    };
    return spec;
}

// get_name_doc promises the CDM token rather than a Python-style name. The returned text is
// whatever member_table supplies, so the doc holds only while those texts are the message
// keywords, such as N/A.
EnumSpec& EnumBinding<schemas::CDMManeuverable>::spec() {
    static EnumSpec spec{
        .name = "CDMManeuverable",
        .doc =
            "Whether a CDM object is maneuverable (the ``MANEUVERABLE`` keyword).\n\n"
            "Attributes:\n"
            "    Yes: the object can manoeuvre (\"YES\").\n"
            "    No: the object cannot manoeuvre (\"NO\").\n"
            "    NotApplicable: undetermined, or the keyword does not apply (\"N/A\").",
        .members = member_table<schemas::CDMManeuverable>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the CDM string token of this value.",
    };
    return spec;
}

// Declared apart from the other two in enums.hpp but defined here; like CDMManeuverable, it has no
// get_value_doc.
EnumSpec& EnumBinding<schemas::CDMCovarianceMethod>::spec() {
    // The adjacent literals join into a single docstring, whose Attributes block lists each member
    // with its message token.
    static EnumSpec spec{
        .name = "CDMCovarianceMethod",
        .doc =
            "How the covariance of a CDM object was produced: the COVARIANCE_METHOD keyword.\n\n"
            "The texts are the message tokens the CDM writers use.\n\n"
            "Attributes:\n"
            "    Calculated: covariance computed from the orbit determination (CALCULATED).\n"
            "    Default: a default covariance was substituted (DEFAULT).",
        .members = member_table<schemas::CDMCovarianceMethod>(),
        .get_name_doc = "get_name($self)\n--\n\nReturns the CDM string token of this value.",
    };
    return spec;
}

}  // namespace tarvelo::py
