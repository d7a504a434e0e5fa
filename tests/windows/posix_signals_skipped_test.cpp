// The end-to-end tests of signals, terminals and non-blocking pipes
// (e2e/signals_e2e_test.cpp) need fork, kill, SIGSTOP, pseudo-terminals and
// /proc; here they are listed as skipped, with the reason. The console's
// own events are tested in windows_stop_e2e_test.cpp.
#include <gtest/gtest.h>

#include "support/host.hpp"

namespace kestrin::testing {
namespace {

TEST(SignalsE2e, AStopSignalEndsTheRunLikeAFailureAtEveryMoment) {
    KESTRIN_SKIP_UNLESS_POSIX("signals sent with kill, held with SIGSTOP, moments told by /proc");
}

TEST(SignalsE2e, ASignalIgnoredAtTheStartStaysIgnored) { KESTRIN_SKIP_UNLESS_POSIX("signals ignored on entry"); }

TEST(SignalsE2e, SigkillLeavesThePreviousFileAndNothingElse) { KESTRIN_SKIP_UNLESS_POSIX("SIGKILL"); }

TEST(KeyWaitE2e, CtrlCIsAKeyAndAStopSignalEndsTheWaitTheTerminalGetsItsSettingsBack) {
    KESTRIN_SKIP_UNLESS_POSIX("pseudo-terminals and their settings (Windows: tests/windows/console_pty.py)");
}

TEST(StandardOutputE2e, ANonBlockingPipeThatIsFullForAWhileIsWaitedFor) {
    KESTRIN_SKIP_UNLESS_POSIX("non-blocking pipes");
}

}  // namespace
}  // namespace kestrin::testing
