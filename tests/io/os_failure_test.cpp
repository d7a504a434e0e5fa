// An OS error on open as a failure: the host path, the directory note, and
// the stop the guard armed kept.
#include "io/os_failure.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrin {
namespace {

using platform::ErrorClass;

// An open that fails: the host path it tried is named, the note on how the
// name was formed follows the reason, and a stop asked for meanwhile still
// ends the run as stopped.
TEST(OpenFailure, NamesTheHostPathAddsTheNoteAndKeepsAStop) {
    struct Case {
        const char* what;
        ErrorClass errorClass;
        std::string note;
        Ending ending;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", ErrorClass::other, "", Ending::untrapped, "cannot open: gone"},
        {"missing, with a note", ErrorClass::other, "a note", Ending::untrapped, "cannot open: gone (a note)"},
        {"stopped", ErrorClass::stopRequested, "", Ending::stopped, "gone"},
        {"stopped, with a note", ErrorClass::stopRequested, "a note", Ending::stopped, "gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::Opened opened{platform::kNoHandle, {2, c.errorClass, "gone"}, "/host/X.DAT"};
        const Failure failure = openFailure(opened, {"X.DAT", "C:\\X.DAT", "", c.note}, "cannot open");
        EXPECT_EQ(failure.ending(), c.ending);
        EXPECT_EQ(failure.reason(), c.reason);
        EXPECT_EQ(failure.file().hostPath, "/host/X.DAT");
    }
}

}  // namespace
}  // namespace kestrin
