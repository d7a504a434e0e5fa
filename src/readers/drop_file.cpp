#include "readers/drop_file.hpp"
// Placeholder until the reader lands.
namespace kestrin {
DropFileInfo readDropFile(platform::Os&) { return {}; }
}  // namespace kestrin
