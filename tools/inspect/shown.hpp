// The expanded bulletin for a person rather than a script: on a terminal
// (--view) or as an HTML page (--html), where --preview gives the bytes.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/os.hpp"

namespace kestrin::inspect {

enum class Shown { bytes, terminal, html };

using Writer = std::function<void(std::string_view)>;

// Takes TOMCAT.BBS's bytes as the run writes them and sends what is shown to
// the writer. Console state it changes is restored when it goes.
class Display {
public:
    virtual ~Display() = default;
    virtual void write(std::string_view bytes) = 0;
    // After the last byte of a run that ended normally.
    virtual void finish() {}
};

// Whether this build has --html (it needs libvterm).
bool htmlBuilt();

// Null for Shown::html where it is not built.
std::unique_ptr<Display> display(Shown shown, platform::Os& os, Writer out);

// One per platform (posix_view.cpp, windows_view.cpp).
std::unique_ptr<Display> terminalDisplay(platform::Os& os, Writer out);
// html.cpp, or no_html.cpp where libvterm is missing.
std::unique_ptr<Display> htmlDisplay(Writer out);

}  // namespace kestrin::inspect
