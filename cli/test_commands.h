// The command-line tool's test-page commands: set an output, run a self-test, switch the unit's
// mode, run the local gyro calibration. Each connects first as read does, then sends the same
// request the window's test page queues and prints the log lines the test page would show (with
// --json or --record -, the test record holding those lines instead; see test_record.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/session.h"

namespace velsetup::cli {

// The test-page commands are added by AddTestCommands (command_line.h). Each returns 0 when the
// unit accepted every result, 1 when it did not (one "error: " line), 2 for a usage error,
// kExitInterrupted (130) when the user interrupted it (Ctrl-C; no line of its own: the caller
// says it was interrupted).

}  // namespace velsetup::cli
