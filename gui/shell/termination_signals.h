// SIGTERM and SIGINT end the window program cleanly: the main window closes as the Close command
// closes it (a running sequence is first asked to stop), without asking about unsaved edits.
#pragma once

namespace velsetup {

class TMain;

void CloseOnTerminationSignals(TMain& window);

}  // namespace velsetup
