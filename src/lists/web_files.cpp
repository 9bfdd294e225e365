#include "lists/web_files.h"

#include <set>

#include "base/console.h"
#include "base/path_utils.h"
#include "platform/platform.h"

namespace zub {
namespace {

constexpr std::string_view SiblingEnd = ".zub-new";

// True for the names of the area pages and search files, which change with the areas shown.
bool isAreaPageOrSearchFile(std::string_view name) {
  return (name.starts_with("a-") && name.ends_with(".html")) ||
         (name.starts_with("search-") && name.ends_with(".js"));
}

}  // namespace

bool isWebOutputName(std::string_view name) {
  return name == WebIndexName || isAreaPageOrSearchFile(name);
}

std::string directoryWithSeparator(std::string_view directory) {
  std::string path(directory);
  if (path.empty() || !isPathSeparator(path.back())) path += '/';
  return path;
}

std::string webSiblingName(std::string_view name) {
  std::string sibling(".");
  sibling += name;
  sibling += SiblingEnd;
  return sibling;
}

std::unique_ptr<ReplacementFile> createWebFile(const std::string& directory, std::string_view name) {
  // The names are the program's own: taken as written.
  return ReplacementFile::create(directory + std::string(name), directory + webSiblingName(name),
                                 false, ReplacementFile::Naming::Own);
}

bool WebPublication::offer(std::string_view name, std::string_view content) {
  // The directory is read once for the sizes of the files there: a name looked up one by one
  // would read it again after every file put in place.
  if (!existing_) {
    existing_.emplace();
    searchNormalFiles(directory_, [this](const FoundFile& file) {
      existing_->emplace(std::string(file.name), file.size);
    });
  }
  const auto found = existing_->find(std::string(name));
  if (found != existing_->end() && found->second == content.size()) {
    if (auto old = openShared(directory_ + std::string(name), "rb", Sharing::DenyNone, 0)) {
      std::string bytes(content.size() + 1, '\0');
      if (old->read(bytes.data(), bytes.size()) == content.size() &&
          std::string_view(bytes.data(), content.size()) == content) {
        kept_.emplace_back(name);
        return true;
      }
    }
  }
  std::unique_ptr<ReplacementFile> file = createWebFile(directory_, name);
  if (!file) return false;
  file->file().write(content);
  if (!file->complete(false)) return false;
  files_.push_back(std::move(file));
  return true;
}

bool WebPublication::putAllInPlace() {
  bool all = true;
  for (const std::unique_ptr<ReplacementFile>& file : files_) {
    if (!file->putInPlace()) {
      reportMessage("Error writing %s\n", file->targetPath().c_str());
      all = false;
    }
  }
  return all;
}

void WebPublication::removeStaleFiles() const {
  if (isDryRun()) return;
  std::set<std::string, std::less<>> written(kept_.begin(), kept_.end());
  for (const std::unique_ptr<ReplacementFile>& file : files_) {
    written.insert(std::string(fileNamePart(file->targetPath())));
  }
  std::vector<std::string> stale;
  searchNormalFiles(directory_, [&](const FoundFile& found) {
    if (isAreaPageOrSearchFile(found.name) && !written.contains(found.name)) {
      stale.emplace_back(found.name);
    }
  });
  for (const std::string& name : stale) removeFile(directory_ + name, 0, true);
}

}  // namespace zub
