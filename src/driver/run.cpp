// The run sequence of ZUB, its exit routine and the mapping of fatal conditions to exit codes.
#include "driver/run.h"

#include <cstdio>
#include <new>

#include "driver/command_line.h"
#include "driver/configuration.h"
#include "driver/console.h"
#include "driver/fatal_exit.h"
#include "driver/version.h"
#include "maxdata/access_classes.h"
#include "maxdata/parameter_file.h"
#include "msgapi/msgapi.h"
#include "platform/platform.h"

namespace zub {

namespace {

// What the exit routine needs to know about the run.
struct RunState {
  bool exitRoutineInstalled = false;
  bool messageBaseOpen = false;
};

// The exit routine: closes the message base when it is open, logs the end line and closes the
// status log.
void runExitRoutine(RunState& run) {
  if (run.messageBaseOpen) {
    run.messageBaseOpen = false;
    if (closeMsgApi() != 0) reportMessage("Error closing MsgApi !\n");
  }
  logMessage("End, ZUB %u.%02u\n", VersionMajor, VersionMinor);
  closeStatusLog();
}

// Writes the out-of-memory message; returns its exit code.
int reportOutOfMemory() {
  std::fputs("Out of memory\n", stdout);
  return ExitOutOfMemory;
}

// The steps of the run in order. Returns the exit code of the normal end; fatal conditions throw
// FatalExit.
int runSequence(RunState& run, int argc, const char* const argv[]) {
  // A failing drive or device already makes the file operation fail on this system, so no
  // critical-error hook is needed; running out of memory is caught in runZub.

  // Parse the command line; -h and -? end the run here.
  const CommandLine commandLine = parseCommandLine(argc, argv);

  // Write the banner.
  writeBanner();

  // Read the configuration; the first ListPriv fills the parameter file and the access classes.
  ParameterFile parameters;
  AccessClassTable accessClasses;
  Configuration config = readConfiguration(commandLine.configName, parameters, accessClasses);

  // Install the exit routine: from here on every exit closes the message base and logs the end.
  run.exitRoutineInstalled = true;

  // Raise the number of file handles when the configuration asks for more than 20.
  if (config.settings.files > 20) {
    reportMessage("Allocated file handles: %d\n\n", raiseFileHandleLimit(config.settings.files));
  }

  // Open the message base.
  if (openMsgApi() != 0) {
    reportMessage("Error initializing MSGAPI !\n");
    exitRun(ExitMsgApiInit);
  }
  run.messageBaseOpen = true;

  // The board's echo-toss log serves when the configuration names none.
  config.echoTossLog.setDefaultPath(parameters.echoTossLogName());

  // Close the echo-toss log.
  if (!config.echoTossLog.closeLog()) reportMessage("Error closing EchoTossLog\n");

  // Report the normal end.
  std::fputs("Done !\n", stdout);
  return ExitNormal;
}

}  // namespace

int runZub(int argc, const char* const argv[]) {
  RunState run;
  int code = ExitNormal;
  try {
    code = runSequence(run, argc, argv);
  } catch (const FatalExit& fatal) {
    code = fatal.code();
  } catch (const std::bad_alloc&) {
    code = reportOutOfMemory();
  }
  if (run.exitRoutineInstalled) {
    try {
      runExitRoutine(run);
    } catch (const std::bad_alloc&) {
      code = reportOutOfMemory();
    }
  }
  return code;
}

}  // namespace zub
