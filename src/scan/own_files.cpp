// Collecting the files ZUB writes and recognising them among the files of a download directory.
#include "scan/own_files.h"

#include "announce/announce_dates.h"
#include "base/console.h"
#include "base/path_utils.h"
#include "filebase/busy_semaphore.h"
#include "filebase/catalogue.h"
#include "lists/web_files.h"

namespace zub {
namespace {

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The extension of message files in a *.MSG directory, in lower case.
constexpr std::string_view MessageExtension = ".msg";

}  // namespace

void OwnFiles::add(std::string_view path) {
  FileIdentity directory;
  const std::string_view name = fileNamePart(path);
  if (name.empty() || !identityOf(directoryPart(path), directory)) return;
  files_.emplace(directory, lowered(name));
}

void OwnFiles::addCatalogue(std::string_view cataloguePath) {
  // The catalogue object knows its own name ("Files.Bbs" added to a bare directory) and that of
  // its rewrite file; the file base goes beside it under the catalogue's name. All of them are in
  // one directory.
  const std::unique_ptr<Catalogue> catalogue = openCatalogue(cataloguePath, {});
  FileIdentity directory;
  if (!identityOf(directoryPart(catalogue->path()), directory)) return;
  for (const std::string& path :
       {catalogue->path(), catalogue->rewritePath(), replaceExtension(cataloguePath, ".DAT"),
        replaceExtension(cataloguePath, ".DMP"), replaceExtension(cataloguePath, ".IDX")}) {
    files_.emplace(directory, lowered(fileNamePart(path)));
  }
}

void OwnFiles::addMessageDirectory(std::string_view directory) {
  FileIdentity identity;
  if (identityOf(directory, identity)) messageDirectories_.insert(identity);
}

void OwnFiles::addWebDirectory(std::string_view directory) {
  FileIdentity identity;
  if (identityOf(directory, identity)) webDirectories_.insert(identity);
}

bool OwnFiles::contains(const FileIdentity& directory, std::string_view name) const {
  const std::string key = lowered(name);
  if (files_.count({directory, key}) != 0) return true;
  if (webDirectories_.count(directory) != 0 && isWebOutputName(name)) return true;
  return key.size() > MessageExtension.size() &&
         key.compare(key.size() - MessageExtension.size(), MessageExtension.size(),
                     MessageExtension) == 0 &&
         messageDirectories_.count(directory) != 0;
}

OwnFiles filesOfTheRun(const Configuration& config, const ParameterFile& parameters,
                       std::string_view configName) {
  OwnFiles own;
  for (const ListSection& section : config.sections) {
    for (const std::optional<std::string>& list :
         {section.allFilesPath, section.newFilesPath, section.okFilePath}) {
      if (list) own.add(*list);
    }
    if (section.htmlDirectory) own.addWebDirectory(*section.htmlDirectory);
    if (section.newFilesFeed) own.add(*section.newFilesFeed);
  }
  if (!statusLogPath().empty()) own.add(statusLogPath());
  // The configuration is only read, but beside the date store it is the run's own all the same.
  own.add(configName);
  own.add(announceDatesName(configName));
  own.add(announceDatesSiblingName(configName));
  for (const AnnounceArea& area : config.areas) {
    if (!area.path) continue;
    if (area.areaType & AreaSquish) {
      for (const char* extension : {".SQD", ".SQI", ".SQL"}) own.add(*area.path + extension);
    } else {
      own.addMessageDirectory(*area.path);
    }
  }
  const std::string systemPath(parameters.systemPath());
  for (std::string_view index : {std::string_view("MaxFiles.Idx"), std::string_view("UniFiles.Idx"),
                                 FileBaseBusyName}) {
    own.add(systemPath + std::string(index));
  }
  own.add(config.settings.echoTossLog ? std::string_view(*config.settings.echoTossLog)
                                      : parameters.echoTossLogName());
  return own;
}

}  // namespace zub
