// CCSDS OEM, OMM and CDM messages, KVN or XML.
#include "input.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/omm.hpp"

TARVELO_FUZZ_TARGET(text) {
    namespace ccsds = tarvelo::schemas::ccsds;
    (void)ccsds::OEM::from_str_any(text);
    (void)ccsds::OMM::from_str_any(text);
    (void)ccsds::CDM::from_str_any(text);
}
