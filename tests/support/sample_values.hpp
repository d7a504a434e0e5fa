// Distinct, recognisable field values of the right widths, for the
// expansion tests and the micro-benchmarks.
#pragma once

#include "text/text.hpp"
#include "values/field_values.hpp"

namespace kestrin::testing {

// Every field blank-padded to its width; the state before a caller is known.
inline FieldValues blankFieldValues() {
    FieldValues v;
    for (const auto& row : kPlaceholderTable) v.*row.value = blanks(row.width);
    return v;
}

inline FieldValues sampleValues() {
    FieldValues v;
    v.tcDate = "01-08-92  ";
    v.tcTime = "12:34";
    v.prot = "Zmodem      ";
    v.packer = fixedField("Zip archiver", 30);
    v.maxConf = "25   ";
    v.maxDown = "100  ";
    v.maxAtt = "-1   ";
    v.ownMail = "YES";
    v.newFile = "NO ";
    v.newBull = "YES";
    v.hangup = "NO ";
    v.attach = "YES";
    v.exportMail = "NO ";
    v.format = "QWK";
    return v;
}

}  // namespace kestrin::testing
