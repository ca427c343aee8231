#pragma once

namespace app {

// Builds the shell with its plugins, the command dispatcher and the application context, and runs
// its event loop. Returns when the loop returns.
void run();

}  // namespace app
