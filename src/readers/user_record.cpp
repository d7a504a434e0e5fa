#include "readers/user_record.hpp"
// Placeholder until the reader lands.
namespace kestrin {
UserSettings readUserRecord(platform::Os&, const Text&, std::int32_t, std::int16_t) { return {}; }
}  // namespace kestrin
