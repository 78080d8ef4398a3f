// The JSON pull reader: any value as a generic tree, then end of input.
#include "common/json_reader.hpp"
#include "input.hpp"

TARVELO_FUZZ_TARGET(text) {
    tarvelo::json::Reader reader(text);
    if (reader.read_value()) (void)reader.finish();
}
