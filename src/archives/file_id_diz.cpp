// Extracting FILE_ID.DIZ from an archive with the archiver's own program into the current
// directory as "File_Id.Diz" and reading its text back as the description of an adopted file.
#include "archives/file_id_diz.h"

#include <memory>
#include <vector>

#include "base/external_command.h"
#include "platform/platform.h"

namespace zub {

namespace {

// The working file in the current directory. On Linux the archiver may create it in any letter
// case (FILE_ID.DIZ, file_id.diz); the platform finds and removes it under each.
constexpr std::string_view WorkingFile = "File_Id.Diz";
constexpr int RemoveRetries = 30;
constexpr int OpenRetries = 15;

// Removes every file that the working file's name finds, whatever its letter case: an archive
// that stores two of them leaves both behind. False when one cannot be removed, or when the
// name finds something that is not a file.
bool removeWorkingFile() {
  while (pathStatus(WorkingFile) != 0) {
    if (removeFile(WorkingFile, RemoveRetries, true) != RemoveDone) return false;
  }
  return true;
}

// The archive path as the archiver is to be given it: a host path, with "./" in front of a
// relative one that would otherwise read as an option.
std::string archiveArgument(std::string_view archivePath) {
  std::string host = hostPath(archivePath);
  if (!host.empty() && host.front() == '-') host.insert(0, "./");
  return host;
}

// The text of the working file: at most DescriptionTextMax characters read in text mode. Empty
// when it cannot be opened.
std::string readWorkingFile() {
  std::unique_ptr<SharedFile> file = openShared(WorkingFile, "rt", Sharing::DenyWrite, OpenRetries);
  if (!file) return {};
  std::string text(DescriptionTextMax, '\0');
  text.resize(file->read(text.data(), text.size()));
  file->close();
  return text;
}

}  // namespace

std::string extractDescription(const ArchiverList& archivers, std::string_view archivePath,
                               bool keepLineFeeds) {
  if (!removeWorkingFile()) return {};
  const Archiver* archiver = identifyArchive(archivers, archivePath);
  if (!archiver) return {};

  // The archive's name comes from an upload: it reaches the archiver as one argument.
  const std::vector<std::string> values = {archiveArgument(archivePath), std::string(WorkingFile)};
  if (runCommand(archiver->extractCommand, archiveCommandReporter(nullptr), "af", values) < 0) {
    return {};
  }
  // Whatever the exit code, only a file that is now there counts.
  if ((pathStatus(WorkingFile) & PathIsFile) == 0) return {};

  return descriptionFromDizText(readWorkingFile(), keepLineFeeds);
}

}  // namespace zub
