// The program's own console texts, byte for byte as callers see them.
#pragma once

#include <string_view>

namespace kestrin {

inline constexpr std::string_view kVersionLine = "Kestrin version 1.10 (Compiled: August 09, 1992 at 18:00)";
inline constexpr std::string_view kNoticeLine =
    "Writes the caller's mail-door settings into TOMCAT.BBS from a master template.";
inline constexpr std::string_view kUsageLine = "Usage: KESTRIN <masterfile>";
inline constexpr std::string_view kKeyPrompt = "Hit any key to return to system";

}  // namespace kestrin
