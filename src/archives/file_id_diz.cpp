// Extracting FILE_ID.DIZ from an archive with the archiver's own program, within its limits, in
// the run's scratch directory, and reading its text back as the description of an adopted file.
#include "archives/file_id_diz.h"

#include <memory>
#include <vector>

#include "base/console.h"
#include "base/external_command.h"
#include "base/path_utils.h"
#include "platform/platform.h"

namespace zub {

namespace {

// The file the archiver is asked to extract. On Linux it may create it in any letter case
// (FILE_ID.DIZ, file_id.diz); it is read back under each.
constexpr std::string_view WorkingFile = "File_Id.Diz";
// The name under which the archiver gets the upload: a link in the scratch directory.
constexpr std::string_view UploadLink = "upload";
// The longest extension the link keeps (for archivers that look at it).
constexpr size_t LinkExtensionMax = 8;

// The name of the link to the upload `archivePath`: "upload", with the upload's extension when
// it is made of letters and digits only, so that no name can read as an option or a pattern.
std::string linkName(std::string_view archivePath) {
  std::string name(UploadLink);
  const std::string_view file = fileNamePart(archivePath);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return name;
  const std::string_view extension = file.substr(dot + 1);
  if (extension.empty() || extension.size() > LinkExtensionMax) return name;
  for (char c : extension) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!plain) return name;
  }
  return name + "." + std::string(extension);
}

}  // namespace

DescriptionExtractor::DescriptionExtractor(ArchiverList archivers, ArchiverLimits limits)
    : archivers_(std::move(archivers)), limits_(limits) {}

DescriptionExtractor::~DescriptionExtractor() = default;

bool DescriptionExtractor::readyScratch() {
  if (scratch_ && scratch_->clear()) return true;
  if (scratchUnavailable_) return false;
  // A directory that cannot be emptied is given up (its own removal is tried) for a new one.
  scratch_.reset();
  scratch_ = ScratchDirectory::create();
  if (scratch_) return true;
  scratchUnavailable_ = true;
  reportMessage("Error: cannot make a scratch directory in %s: no FILE_ID.DIZ is extracted\n",
                ScratchDirectory::parentDirectory().c_str());
  return false;
}

std::string DescriptionExtractor::readDescriptionFile(std::string_view archivePath,
                                                      bool stoppedBySize) {
  uint64_t size = 0;
  std::unique_ptr<SharedFile> file = scratch_->openRegularFile(WorkingFile, size);
  // A file as long as the limit was cut by it: what it holds is no whole description.
  if (stoppedBySize || (file && size >= limits_.fileSize)) {
    reportMessage("Warning: %s: archiver reached the file-size limit of %llu bytes, no "
                  "description taken\n",
                  printableText(archivePath).c_str(),
                  static_cast<unsigned long long>(limits_.fileSize));
    return {};
  }
  if (!file) return {};
  std::string text(DescriptionTextMax, '\0');
  text.resize(file->read(text.data(), text.size()));
  file->close();
  return text;
}

std::string DescriptionExtractor::extract(std::string_view archivePath, bool keepLineFeeds) {
  const Archiver* archiver = identifyArchive(archivers_, archivePath);
  if (!archiver || !readyScratch()) return {};
  const std::string link = linkName(archivePath);
  const std::string upload = hostPath(archivePath);
  if (upload.empty() || !scratch_->link(link, upload)) return {};

  const ProgramBounds bounds{scratch_->path(), limits_.fileSize, limits_.seconds};
  ProgramStop stop = ProgramStop::None;
  CommandOptions options;
  options.shownValues = {std::string(archivePath), std::string(WorkingFile)};
  options.bounds = &bounds;
  options.stop = &stop;
  const int exitCode = runCommand(archiver->extractCommand, archiveCommandReporter(nullptr), "af",
                                  {link, std::string(WorkingFile)}, options);
  std::string text;
  if (stop == ProgramStop::TimeLimit) {
    reportMessage("Warning: %s: archiver still running after %d s, killed, no description taken\n",
                  printableText(archivePath).c_str(), limits_.seconds);
  } else if (exitCode >= 0) {
    // Whatever the exit code, only a file that is now there counts.
    text = readDescriptionFile(archivePath, stop == ProgramStop::FileSizeLimit);
  }
  scratch_->clear();
  return descriptionFromDizText(std::move(text), keepLineFeeds);
}

}  // namespace zub
