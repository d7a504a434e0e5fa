// The build without libvterm: --html is refused.
#include "shown.hpp"

namespace kestrin::inspect {

bool htmlBuilt() { return false; }

std::unique_ptr<Display> htmlDisplay(Writer) { return nullptr; }

}  // namespace kestrin::inspect
