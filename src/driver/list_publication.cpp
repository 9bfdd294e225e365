// Publishing the lists of a run, the web outputs with them, and running the lists' commands.
#include "driver/list_publication.h"

#include <optional>

#include "base/console.h"
#include "base/external_command.h"
#include "base/fatal_exit.h"
#include "base/path_utils.h"
#include "lists/list_file.h"
#include "lists/web_lists.h"

namespace zub {
namespace {

// Runs the commands of `list` once it is in place, in configuration order, with "%f" standing for
// the list's path; a dry run says which commands it would run.
void runListCommands(const std::unique_ptr<ReplacementFile>& list, const StringList& commands,
                     const std::optional<std::string>& listPath) {
  // A list that was not created, or whose section names no path, has no commands to run.
  if (!list || !listPath) return;
  // A dry run only shows the commands. The reporter prints each one at its Starting event, whether
  // or not the list was placed.
  if (isDryRun()) {
    const CommandReporter wouldRun = [](CommandEvent event, std::string_view text, int) {
      if (event != CommandEvent::Starting) return;
      reportMessage("Would run \"%.*s\"\n", static_cast<int>(text.size()), text.data());
    };
    CommandOptions showOnly;
    showOnly.showOnly = true;
    for (const std::string& command : commands) {
      runCommand(command, wouldRun, "f", {*listPath}, showOnly);
    }
  } else if (list->placed()) {
    // A real run runs the commands only once the new list has actually taken the old one's place.
    for (const std::string& command : commands) {
      runCommand(command, reportListCommand, "f", {*listPath});
    }
  }
}

}  // namespace

bool ListCopies::copy(const ReplacementFile& list, const std::string& path) {
  // Written where the board's list is, the copy would change what callers download.
  FileIdentity copyDirectory;
  // The two directories are compared by file identity, so another spelling or a link to the same
  // directory is caught too. If either identity cannot be read, the copy goes ahead.
  FileIdentity listDirectory;
  if (identityOf(directory_, copyDirectory) &&
      identityOf(directoryPart(list.targetPath()), listDirectory) &&
      copyDirectory == listDirectory) {
    reportMessage("Error: %s holds the board's list %s: a dry run shows its lists elsewhere\n",
                  directory_.c_str(), path.c_str());
    return false;
  }
  const std::string name(fileNamePart(path));
  // The count goes up before the write, so a failed copy still uses its number. For example, a
  // second "files.txt" becomes "files.txt.2" even if the first copy failed.
  const unsigned seen = ++seen_[name];
  std::string copyPath = directory_ + "/" + name;
  if (seen > 1) {
    copyPath += '.';
    copyPath += std::to_string(seen);
  }
  if (!list.copyTo(copyPath)) {
    reportMessage("Error: cannot write %s: %s\n", copyPath.c_str(), lastFailureReason().c_str());
    return false;
  }
  reportMessage("Would write %s: written to %s\n", path.c_str(), copyPath.c_str());
  return true;
}

// Each path is checked against every earlier one, after following links, including the other paths
// of the same section. The first repeat ends the run.
void refuseListsWrittenTwice(const std::vector<ListSection>& sections) {
  std::vector<std::string> listPaths;
  for (const ListSection& section : sections) {
    for (const std::optional<std::string>& path :
         {section.allFilesPath, section.newFilesPath, section.okFilePath}) {
      if (!path) continue;
      for (const std::string& earlier : listPaths) {
        if (samePath(linkTarget(earlier), linkTarget(*path))) {
          reportMessage("Error: %s is named for two lists\n", path->c_str());
          exitRun(ExitListCreate);
        }
      }
      listPaths.push_back(*path);
    }
  }
}

void publishLists(std::vector<SectionLists>& sections, ListCopies* copies) {
  bool placed = true;
  const auto publish = [&](const std::unique_ptr<ReplacementFile>& list,
                           const std::optional<std::string>& path) {
    if (!list || !path) return;
    // The dry-run copy is made before publishing. A failed copy marks the run as failed but still
    // lets the list be published.
    if (copies && !copies->copy(*list, *path)) placed = false;
    placed = publishList(*list, *path) && placed;
  };
  for (SectionLists& lists : sections) {
    const ListSection& section = lists.config;
    publish(lists.allList, section.allFilesPath);
    publish(lists.newList, section.newFilesPath);
    publish(lists.okList, section.okFilePath);
    if (lists.web) {
      placed = lists.web->finish() && placed;
      lists.web.reset();
    }
  }
  // Commands run in a second pass, only after every section's lists and web outputs are published.
  // The OkFile list has no commands.
  for (SectionLists& lists : sections) {
    const ListSection& section = lists.config;
    runListCommands(lists.allList, section.allFilesCmds, section.allFilesPath);
    runListCommands(lists.newList, section.newFilesCmds, section.newFilesPath);
  }
  // The failure exit comes only after all commands have run.
  if (!placed) exitRun(ExitListCreate);
}

}  // namespace zub
