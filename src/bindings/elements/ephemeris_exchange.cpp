// Ephemeris members that move tables in and out of CCSDS OEM and SP3-c. The
// conversion, encoding and file work run without the GIL.
#include <fmt/format.h>

#include "atomic_file/atomic_file.hpp"
#include "bindings/elements/ephemeris.hpp"
#include "bindings/enums/enums.hpp"
#include "bindings/schemas/classes.hpp"
#include "bindings/schemas/ndm_error.hpp"
#include "common/quoted_text.hpp"
#include "elements/sp3_writer.hpp"

namespace tarvelo::py {

// A file path: a str, or an object whose file-system path representation is a str.
struct FilePath {
    // The path as extracted from the str that os.fspath returned; no further normalisation is done
    // here.
    std::string text;
};

template <>
struct Converter<FilePath> {
    // Accepts a str, or any object whose __fspath__ yields a str; a bytes path is refused with
    // TypeError, not decoded, so the text handed to the file routines is always Python text.
    static FilePath from(PyObject* object) {
        Ref path = Ref::steal(check(PyOS_FSPath(object)));
        if (!PyUnicode_Check(path.get())) {
            PyErr_SetString(PyExc_TypeError, "expected str or os.PathLike returning str");
            throw PythonError{};
        }
        return {extract<std::string>(path.get())};
    }
};

namespace {

using schemas::ccsds::NDMHeader;
using schemas::ccsds::NdmError;
using schemas::ccsds::OEM;

namespace TARVELO_FILE_LOCAL {

// Reads through the handle's shared pointer without copying the table; every caller below first
// takes a SharedBorrow on self, and that borrow lasts while the table is read.
const elements::Ephemeris& table_of(PyObject* self) { return *value_of<EphemerisHandle>(self).table; }

// Io failures become OSError and every other SP3Error kind becomes ValueError, both carrying the
// core's message text.
[[noreturn]] void sp3_error_to_pyerr(const elements::SP3Error& error) {
    raise(error.kind == elements::SP3Error::Kind::Io ? PyExc_OSError : PyExc_ValueError, error.text);
}

// The borrow is taken while the GIL is held and outlives the GIL-free lambda, so the conversion
// reads a table the handle still holds; an NdmError from from_ephemeris is turned into a Python
// exception by ccsds_value once the lambda has returned.
OEM to_oem(PyObject* self, frames::ReferenceFrame frame, time::TimeSystem time_system, NDMHeader header,
           std::string object_id) {
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    return ccsds_value(without_gil([&] {
        return OEM::from_ephemeris(table_of(self), frame, time_system, std::move(header), std::move(object_id),
                                   value_of<EphemerisHandle>(self).object_name);
    }));
}

// Folds only ASCII capitals, so "KVN" and "Xml" are accepted: "Xml" becomes "xml" and gives XML.
// "json" gives ValueError quoting the lowered text. A non-str, non-enum argument is a TypeError.
schemas::OEMFormat oem_format(PyObject* format) {
    if (PyObject_TypeCheck(format, enum_type<schemas::OEMFormat>())) return extract<schemas::OEMFormat>(format);
    if (!PyUnicode_Check(format))
        raise(PyExc_TypeError, "OEM format must be an OEMFormat or one of the strings \"kvn\" / \"xml\"");
    std::string text = extract<std::string>(format);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (text == "kvn") return schemas::OEMFormat::KVN;
    if (text == "xml") return schemas::OEMFormat::XML;
    raise(PyExc_ValueError, fmt::format("unknown OEM format {}; expected \"kvn\" or \"xml\"", text::quoted(text)));
}

// Conversion to OEM, encoding and the atomic write run in that order without the GIL, each step
// returning at its first failure. A failed write becomes NdmError::unwritable_file carrying the
// path and the system message.
void to_oem_file(PyObject* self, const Args& a) {
    // Argument indices 0 to 5 follow the names registered for to_oem_file in add_exchange_members;
    // a reordering there must be mirrored here.
    const FilePath path = a.get<FilePath>(0);
    const auto frame = a.get<frames::ReferenceFrame>(1);
    const auto time_system = a.get<time::TimeSystem>(2);
    NDMHeader header = a.get<NDMHeader>(3);
    std::string object_id = a.get<std::string>(4);
    // The format is resolved before the GIL is released, because oem_format inspects a Python
    // object and may raise.
    const schemas::OEMFormat format = oem_format(a[5]);
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    ccsds_value(without_gil([&]() -> std::expected<void, NdmError> {
        auto oem = OEM::from_ephemeris(table_of(self), frame, time_system, std::move(header), std::move(object_id),
                                       value_of<EphemerisHandle>(self).object_name);
        if (!oem) return std::unexpected(std::move(oem.error()));
        auto text = format == schemas::OEMFormat::KVN ? oem->to_kvn() : oem->to_xml();
        if (!text) return std::unexpected(std::move(text.error()));
        if (auto written = atomic_file::write_file_atomically(path.text, *text); !written)
            return std::unexpected(NdmError::unwritable_file(path.text, written.error().message()));
        return {};
    }));
}

// The OEM is taken by value, so the GIL-free conversion works on its own copy. Each resulting
// table, one per segment, gets a handle of its own.
std::vector<EphemerisHandle> from_oem(OEM oem) {
    return ephemeris_handles(ccsds_value(without_gil([&] { return oem.to_ephemerides(); })));
}

// Read, parse and convert run without the GIL; from_str_any takes the text in either encoding, and
// the first error short-circuits into ccsds_value.
std::vector<EphemerisHandle> from_oem_file(FilePath path) {
    return ephemeris_handles(ccsds_value(without_gil([&]() -> std::expected<std::vector<elements::Ephemeris>, NdmError> {
        auto text = read_message_file(path.text);
        if (!text) return std::unexpected(std::move(text.error()));
        auto oem = OEM::from_str_any(*text);
        if (!oem) return std::unexpected(std::move(oem.error()));
        return oem->to_ephemerides();
    })));
}

// The states are copied into a vector and encoded without the GIL under the borrow; an SP3Error is
// raised only after the GIL is back.
std::string sp3_text(PyObject* self, const std::string& sat_id) {
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    auto text = without_gil([&] { return elements::to_sp3_string(table_of(self).states.to_vector(), sat_id); });
    if (!text) sp3_error_to_pyerr(text.error());
    return std::move(*text);
}

// Returns the same text that to_sp3_bytes and to_sp3_file produce for the same sat_id.
std::string to_sp3_string(PyObject* self, std::string sat_id) { return sp3_text(self, sat_id); }

// The bytes are the exact characters of the SP3 text, of the same length.
PyObject* to_sp3_bytes(PyObject* self, std::string sat_id) {
    const std::string text = sp3_text(self, sat_id);
    return check(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Encoding and writing both happen inside write_sp3_file without the GIL, and any failure from
// either maps through sp3_error_to_pyerr.
void to_sp3_file(PyObject* self, FilePath path, std::string sat_id) {
    SharedBorrow borrowed(borrow_of<EphemerisHandle>(self));
    auto written = without_gil([&] { return elements::write_sp3_file(table_of(self).states.to_vector(), path.text, sat_id); });
    if (!written) sp3_error_to_pyerr(written.error());
}

}  // namespace TARVELO_FILE_LOCAL
}  // namespace

// The argument names given here fix both the Python keywords and the positional order that
// to_oem_file reads with a.get.
void add_exchange_members(TypeBuilder& builder) {
    using namespace TARVELO_FILE_LOCAL;
    builder
        .def(method<"to_oem", to_oem>({req("frame"), req("time_system"), req("header"), req("object_id")},
                                      "A one-segment OEM of the states in `frame`, epochs in `time_system`. "
                                      "OBJECT_ID is `object_id` (the international designator); OBJECT_NAME the satellite's name, else its identifier, else `object_id`. Writing refuses an empty OBJECT_ID. Every data line has the same fields: accelerations are written only when every state carries one."))
        .def(method<"to_oem_file", to_oem_file>({req("path"), req("frame"), req("time_system"), req("header"),
                                                 req("object_id"), req("format")},
                                                "Writes the states as an OEM file in KVN or XML."))
        .def(static_method<"from_oem", from_oem>({req("oem")}, "One TEME ephemeris per segment of the OEM."))
        .def(static_method<"from_oem_file", from_oem_file>({req("path")},
                                                           "One TEME ephemeris per segment of an OEM file."))
        .def(method<"to_sp3_string", to_sp3_string>({req("sat_id")}, "The states as an SP3-c document."))
        .def(method<"to_sp3_bytes", to_sp3_bytes>({req("sat_id")}, "The SP3-c document as UTF-8 bytes."))
        .def(method<"to_sp3_file", to_sp3_file>({req("path"), req("sat_id")}, "Writes the SP3-c document to path."));
}

}  // namespace tarvelo::py
