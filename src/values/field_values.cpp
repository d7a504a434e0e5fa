#include "values/field_values.hpp"

namespace kestrin {

FieldValues blankFieldValues() {
    FieldValues v;
    for (const auto& row : kPlaceholderTable) v.*row.value = blanks(row.width);
    return v;
}

}  // namespace kestrin

// Placeholder until the values land.
namespace kestrin {
FieldValues buildFieldValues(const UserSettings&, std::string_view, const PackerTable&) {
    return blankFieldValues();
}
}  // namespace kestrin
