#include "readers/conference.hpp"
// Placeholder until the reader lands.
namespace kestrin {
Text readConferenceDir(platform::Os&, const Text&, std::int16_t) { return {}; }
}  // namespace kestrin
