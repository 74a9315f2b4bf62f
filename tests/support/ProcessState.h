#pragma once

// The process-wide state every application-level test program starts each test from.
// ProcessState.cpp, built into each of those programs, installs a GoogleTest listener that
// calls resetProcessState() before the first test and after every test (once its fixture
// is gone), so fixtures set up only what their test needs and reset nothing by hand.

namespace test_support {

// Forgets every process-wide singleton and setting: the location singleton and the location
// service with its configuration, the camera controller with its source and message
// handler, the audio service, the system services (headless from now on) and the usage
// reporter, the reference platform generation, the shared application, the current device,
// the main bundle's resource folder, the standard user defaults' folder and the main run
// loop. A fixture that starts over within one test (a table of launches) calls it itself.
void resetProcessState();

}
