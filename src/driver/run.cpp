// The run sequence of ZUB, its exit routine and the mapping of fatal conditions to exit codes.
#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "announce/announce_dates.h"
#include "announce/announcer.h"
#include "announce/collector.h"
#include "announce/duplicate_report.h"
#include "base/board_changes.h"
#include "base/console.h"
#include "base/fatal_exit.h"
#include "base/version.h"
#include "config/configuration.h"
#include "driver/command_line.h"
#include "driver/configuration_check.h"
#include "driver/list_publication.h"
#include "driver/run_lock.h"
#include "filebase/busy_semaphore.h"
#include "filebase/file_base_compiler.h"
#include "lists/list_file.h"
#include "lists/list_tracker.h"
#include "lists/request_list.h"
#include "maxdata/access_classes.h"
#include "maxdata/parameter_file.h"
#include "msgapi/msgapi.h"
#include "platform/platform.h"
#include "scan/area_scan.h"

namespace zub {

namespace {

// What the exit routine needs to know about the run, the run lock, held until the run has ended,
// and the dry run, whose scratch directory goes with it.
struct RunState {
  bool exitRoutineInstalled = false;
  bool messageBaseOpen = false;
  std::unique_ptr<SharedFile> runLock;
  std::unique_ptr<DryRun> dryRun;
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

// Compiles the areas the scan passed over and writes the master indexes into the system
// directory, reporting the duplicates to the announcement areas that take "<DUPES>".
void buildMasterIndexes(FileBaseCompiler& compiler, Configuration& config,
                        const ParameterFile& parameters, EchoTossLogFile& echoTossLog) {
  const std::string systemPath(parameters.systemPath());
  const std::string maxFilesPath = masterIndexPath(systemPath, parameters.layout());
  // Created under the spelling the request lists print, so that it is found on a file system
  // whose names are case-sensitive; an existing file in another letter case is replaced.
  const std::string uniFilesPath = systemPath + "UniFiles.Idx";
  DuplicateReport duplicates(config.settings, config.areas, echoTossLog);
  const bool reporting =
      duplicates.openDuplicateReport(parameters.areaFileName(), parameters.layout());
  reportMessage("Creating file base indexes\n");
  if (reporting) reportMessage("Reporting duplicates\n");
  const DuplicateReporter reporter = [&duplicates](const IndexEntry& entry, bool kept) {
    duplicates.reportDuplicate(storedName(entry), entry.area, kept);
  };
  if (compiler.finishFileBase(parameters.areaFileName(), maxFilesPath, uniFilesPath,
                              reporting ? &reporter : nullptr) !=
      FinishResult::Written) {
    reportMessage("Error: FB cannot create %s\n", maxFilesPath.c_str());
  }
  if (reporting) duplicates.closeDuplicateReport();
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

  // A configuration check reads and writes nothing else.
  if (commandLine.check) return checkConfiguration(commandLine.configName);

  // A dry run writes every new file into a directory of its own and puts none in place.
  std::optional<ListCopies> listCopies;
  if (commandLine.dryRun) {
    run.dryRun = DryRun::begin();
    if (!run.dryRun) {
      reportMessage("Error: cannot make a directory for the dry run in %s: %s\n",
                    ScratchDirectory::parentDirectory().c_str(), lastFailureReason().c_str());
      exitRun(ExitConfigError);
    }
    if (commandLine.dryRunDirectory) {
      if (!(pathStatus(*commandLine.dryRunDirectory) & PathIsDir)) {
        reportMessage("Error: %s is not a directory\n", commandLine.dryRunDirectory->c_str());
        exitRun(ExitUsage);
      }
      listCopies.emplace(*commandLine.dryRunDirectory);
    }
  }

  // Read the configuration; the first ListPriv fills the parameter file and the access classes.
  ParameterFile parameters;
  AccessClassTable accessClasses;
  Configuration config = readConfiguration(commandLine.configName, parameters, accessClasses);

  // Install the exit routine: from here on every exit closes the message base and logs the end.
  run.exitRoutineInstalled = true;

  // Take the board for this run: no other run, from this or another configuration, reads or
  // writes it until this one has ended.
  run.runLock = takeRunLock(parameters.systemPath(), OtherRunWaitSeconds);

  // Raise the number of file handles when the configuration asks for more than 20. The report
  // gives the handles the run was granted: the number asked for, or fewer when the system
  // allows fewer; a system that already allows more grants what was asked.
  if (config.settings.files > 20) {
    const int available = raiseFileHandleLimit(config.settings.files);
    reportMessage("Allocated file handles: %d\n\n", std::min(config.settings.files, available));
  }

  // Open the message base.
  if (openMsgApi() != 0) {
    reportMessage("Error initializing MSGAPI !\n");
    exitRun(ExitMsgApiInit);
  }
  run.messageBaseOpen = true;

  // Load the announcement-date store; the selected slot decides which files the scan notes.
  AnnounceDates announceDates;
  announceDates.selectedSlot = commandLine.selectedSlot;
  announceDates.load(commandLine.configName);
  const uint32_t runStart = currentTime();

  // The board's echo-toss log serves when the configuration names none.
  EchoTossLogFile echoTossLog(config.settings.echoTossLog);
  echoTossLog.setDefaultPath(parameters.echoTossLogName());

  // Create the AllFiles and NewFiles lists of every section, newest section first, each with
  // the tracker of its summary, and the section's request list. Each is written as a new file
  // beside the old list, which callers keep seeing until the run puts the new one in its place;
  // so no two lists may be one file.
  refuseListsWrittenTwice(config.sections);
  std::vector<SectionLists> sections;
  sections.reserve(config.sections.size());
  for (const ListSection& section : config.sections) {
    SectionLists& lists = sections.emplace_back(section);
    if (section.allFilesPath) {
      lists.allTracker = std::make_unique<ListTracker>();
      lists.allList = createList(*section.allFilesPath, section.allHeaders, ListKind::AllFiles,
                                 section.newDays, section.listCharset);
    }
    if (section.newFilesPath) {
      lists.newTracker = std::make_unique<ListTracker>();
      lists.newList = createList(*section.newFilesPath, section.newHeaders, ListKind::NewFiles,
                                 section.newDays, section.listCharset);
    }
    // The request list with its magic names and, in master-index mode, the index line.
    if (section.okFilePath) lists.okList = createRequestList(section, parameters.systemPath());
    // The web pages and the feed of new files.
    if (section.htmlDirectory || section.newFilesFeed) {
      lists.web = std::make_unique<WebLists>(section, config.settings);
    }
  }

  // With the file base compiled, hold its busy semaphore from here until the master indexes are
  // written, and create the compiler that the scan feeds. A dry run, which puts no file of the
  // base in place, leaves the semaphore to the board's programs.
  std::unique_ptr<BusySemaphore> busySemaphore;
  std::unique_ptr<FileBaseCompiler> compiler;
  if (config.settings.fbCompile) {
    busySemaphore = takeFileBaseSemaphore(parameters.systemPath());
    compiler = createFileBase({config.settings.multiLineDescChar,
                               config.settings.multiLineDescColumn,
                               (config.settings.fileBaseFlags & UniqueDmpLine) != 0,
                               parameters.layout()});
  }

  // Scan the areas; the noted files wait for the announcements. The access classes are not
  // needed after the scan.
  ListedAreas listedAreas;
  AnnounceItems announceItems;
  {
    OwnFiles ownFiles = filesOfTheRun(config, parameters, commandLine.configName);
    ownFiles.add(std::string(parameters.systemPath()) + std::string(RunLockName));
    ScanContext scan(ScanInputs{config.settings, announceDates, !config.areas.empty(),
                                listedAreas, accessClasses, parameters.areaFileName(),
                                parameters.layout(), parameters.defaultDirDates(),
                                compiler.get(), std::move(ownFiles)});
    announceItems = scanAreas(scan, sections);
  }
  accessClasses = AccessClassTable();

  // Finish the lists. A list that could not be written whole ends the run before any list is
  // put in place: every list stays as the last run left it, and the new files are removed.
  bool listsWritten = true;
  for (SectionLists& lists : sections) listsWritten = finishSectionLists(lists) && listsWritten;
  if (!listsWritten) exitRun(ExitListCreate);
  publishLists(sections, listCopies ? &*listCopies : nullptr);

  // The summaries are written: the processed areas are no longer needed.
  listedAreas.clear();

  // Compile the areas the scan passed over, write the master indexes, and let go of the file
  // base.
  if (compiler) {
    buildMasterIndexes(*compiler, config, parameters, echoTossLog);
    compiler.reset();
    if (busySemaphore) busySemaphore->releaseSemaphore();
  }

  // Post the announcements; with announcing disabled the list is empty and nothing is posted.
  if (announceDates.selectedSlot == AnnouncingDisabled) {
    reportMessage("Announcement of new files disabled\n");
  } else {
    reportMessage("Announcing new files (-a%u)\n",
                  static_cast<unsigned>(announceDates.selectedSlot));
  }
  announceNewFiles(announceItems, config.areas, static_cast<uint32_t>(config.settings.msgSize),
                   echoTossLog);

  // Close the echo-toss log.
  if (!echoTossLog.closeLog()) reportMessage("Error closing EchoTossLog\n");

  // Save the announcement dates: the selected slot now holds the run's start. Dates that cannot
  // be saved make the next run announce the same files again: the run does not end as normal.
  // A dry run writes them only into its own directory.
  if (!announceDates.save(commandLine.configName, runStart)) exitRun(ExitDatesNotSaved);

  // Report the normal end.
  if (run.dryRun) reportMessage("%s\n", boardChangeSummary().c_str());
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
