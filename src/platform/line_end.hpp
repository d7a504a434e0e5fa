// How a line of text for people ends on this host: the stderr line and
// kestrin-inspect's report follow it, so that they sit well beside the host's
// own text files (a batch file's log). TOMCAT.BBS and the console lines keep
// their CR LF everywhere.
#pragma once

#include <string_view>

namespace kestrin::platform {

// "\n" on POSIX, "\r\n" on Windows.
std::string_view lineEnd();

}  // namespace kestrin::platform
