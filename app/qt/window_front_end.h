// The windowed start: the application, the main window over TMainForm, the
// About box, the event loop.
#pragma once

#include "shell/main_form.h"

namespace kestrel::app {

// Returns the event loop's exit code: 0 after a close, or the code of an
// automated command, which ends the loop without closing the window.
int RunWindow(int& argc, char** argv, MainFormEnvironment environment);

}  // namespace kestrel::app
