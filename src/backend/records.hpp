#pragma once
// How this subsystem reads the records of the service and the page.
#include <string>

#include "app/record_reader.hpp"

namespace nv::backend {

// As serde reads structs: every required key is looked for before any value is read, and the
// readers' own texts stand as they are.
inline constexpr RecordWording kBackendRecords{.field = RecordWording::Field::Plain,
                                               .struct_word = true,
                                               .null_is_missing = false,
                                               .fewer_elements = true,
                                               .presence_first = true};

// The JSON reader's text without the library's "[json.exception...]" prefix.
std::string parse_reason(const std::string& what);

}  // namespace nv::backend
