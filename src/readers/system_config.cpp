#include "readers/system_config.hpp"
// Placeholder until the reader lands.
namespace kestrin {
SystemConfig readSystemConfig(platform::Os&, const Text&) { return {}; }
}  // namespace kestrin
