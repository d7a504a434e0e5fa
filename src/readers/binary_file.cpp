#include "readers/binary_file.hpp"

// Placeholder until the binary access lands.
namespace kestrin {
void existenceTest(platform::Os&, const FileRef&) {}
std::string joinPath(std::string_view directory, std::string_view fileName) {
    std::string r(directory);
    r.append(fileName);
    return r;
}
}  // namespace kestrin
