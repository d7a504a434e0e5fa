// Texts made from the placeholder table for the expansion's differential test
// and its fuzzer, so that a new placeholder is among what they try.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/text.hpp"
#include "values/field_values.hpp"

namespace kestrin::testing {

// Each placeholder; its two halves; it without its opening at sign, to share
// the at sign of what precedes it; it in lower case. Then at signs and text.
inline std::vector<std::string> placeholderPieces() {
    std::vector<std::string> pieces;
    for (const auto& row : kPlaceholderTable) {
        const std::string token(row.token);
        const std::size_t half = token.size() / 2;
        std::string lower = token;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (std::string piece : {token, token.substr(0, half), token.substr(half), token.substr(1), lower})
            pieces.push_back(std::move(piece));
    }
    for (const char* other : {"@", "@@", "x", " ", "\n"}) pieces.emplace_back(other);
    return pieces;
}

// Every placeholder in table order, each sharing its opening at sign with the
// closing one of the one before: "@TCDATE@TCTIME@PROT@...".
inline std::string chainedPlaceholders() {
    std::string chain = "@";
    for (const auto& row : kPlaceholderTable) chain += row.token.substr(1);
    return chain;
}

// `values` with the narrowest row's value taken from the middle of a later
// row's placeholder, without its at signs, and a `line` in which that
// placeholder forms once the narrow row is replaced ("@N@OWNMAIL@ILE@").
struct CompletingValues {
    FieldValues values;
    std::string line;
};
inline CompletingValues completingValues(FieldValues values) {
    const PlaceholderRow* narrow = nullptr;
    const PlaceholderRow* later = nullptr;
    for (std::size_t r = 0; r < kPlaceholderTable.size(); ++r)
        for (std::size_t s = r + 1; s < kPlaceholderTable.size(); ++s)
            if (kPlaceholderTable[s].token.size() >= kPlaceholderTable[r].width + 3 &&
                (narrow == nullptr || kPlaceholderTable[r].width < narrow->width)) {
                narrow = &kPlaceholderTable[r];
                later = &kPlaceholderTable[s];
                break;
            }
    if (narrow == nullptr) return {values, {}};
    const std::string_view token = later->token;
    values.*narrow->value = std::string(token.substr(2, narrow->width));
    return {values, std::string(token.substr(0, 2)) + std::string(narrow->token) +
                        std::string(token.substr(2 + narrow->width))};
}

}  // namespace kestrin::testing
