// The copy loop: the master file into TOMCAT.BBS, line by line, and the stops
// armed around each read and write.
#pragma once

#include "io/text_file.hpp"
#include "values/field_values.hpp"

namespace kestrin {

// Reads `master` to its end and closes it. A failed read or write ends the
// run by the silent stop; a line that cannot be expanded, or a failed
// end-of-file test, gets the failure report.
void copyMaster(TextInput& master, TextOutput& output, const FieldValues& values);

}  // namespace kestrin
