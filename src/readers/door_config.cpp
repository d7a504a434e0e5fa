#include "readers/door_config.hpp"
// Placeholder until the reader lands.
namespace kestrin {
PackerTable readDoorConfig(platform::Os&, const Text&) { return {}; }
}  // namespace kestrin
