#include "app/expand.hpp"

#include "text/failure.hpp"
#include "text/text.hpp"

namespace kestrin {

void expandPlaceholders(std::string& line, const FieldValues& values) {
    for (const auto& row : kPlaceholderTable) {
        const std::size_t at = line.find(row.token);
        if (at == std::string::npos) continue;
        const Text& value = values.*row.value;
        if (line.size() - row.token.size() + value.size() > kTextLimit)
            throw Failure(FailureKind::illegalFunctionCall,
                          "expanded line longer than 32767 characters");
        line.replace(at, row.token.size(), value);
    }
}

}  // namespace kestrin
