// The configuration check: the reader in checking mode, then the board's file areas, the compress
// configuration and the announcement areas, each looked at without writing.
#include "driver/configuration_check.h"

#include <cstdio>
#include <string>
#include <vector>

#include "announce/announce_dates.h"
#include "base/fatal_exit.h"
#include "config/configuration.h"
#include "maxdata/access_classes.h"
#include "maxdata/area_data.h"
#include "maxdata/parameter_file.h"
#include "msgapi/msgapi.h"
#include "platform/platform.h"

namespace zub {
namespace {

// Where a statement of the configuration stands: "<file>:<line>".
std::string statementPlace(std::string_view configName, uint32_t line) {
  return std::string(configName) + ":" + std::to_string(line);
}

// Walks the file-area data: each area whose download directory does not exist is a problem, and
// so is each list section that takes no area at all.
void checkFileAreas(const Configuration& config, const ParameterFile& parameters,
                    const AccessClassTable& classes, std::string_view configName,
                    ConfigProblems& problems) {
  const std::string areaFile(parameters.areaFileName());
  AreaDataReader areaData;
  if (areaData.openAreaData(areaFile, parameters.layout()) != AreaDataOpened) {
    problems.report(areaFile, "Cannot get area info from \"" + areaFile + "\": " +
                                  explainUnreadable(defaultExtension(areaFile, ".DAT"),
                                                    "not file-area data of the board"));
    return;
  }
  std::vector<bool> taking(config.sections.size(), false);
  while (const std::optional<FileArea> area = areaData.nextArea(true)) {
    if (matchesAny(area->name, config.settings.areaExclude)) continue;
    if (!(pathStatus(area->downloadPath) & PathIsDir)) {
      problems.report(areaFile + ": area " + area->name,
                      "download directory " + area->downloadPath + " does not exist: " +
                          explainUnreadable(area->downloadPath, "not a directory"));
    }
    for (size_t i = 0; i < config.sections.size(); ++i) {
      if (config.sections[i].takesArea(area->name, area->acs, classes)) taking[i] = true;
    }
  }
  areaData.closeAreaData();
  // The sections are kept newest first: reported in the file's order.
  for (size_t i = config.sections.size(); i-- > 0;) {
    if (!taking[i]) {
      problems.report(statementPlace(configName, config.sections[i].configLine),
                      "the list section takes no file area (ListAreas, NoListAreas, ListPriv)");
    }
  }
}

// Each file a list section writes (AllFiles, NewFiles, OkFile, NewFilesFeed) must have a
// directory this user may make files in, and so must the HtmlFiles directory itself: a run ends
// with exit code 252 otherwise.
void checkListDirectories(const Configuration& config, std::string_view configName,
                          ConfigProblems& problems) {
  for (size_t i = config.sections.size(); i-- > 0;) {
    const ListSection& section = config.sections[i];
    const std::pair<const char*, const std::optional<std::string>*> outputs[] = {
        {"AllFiles", &section.allFilesPath},   {"NewFiles", &section.newFilesPath},
        {"OkFile", &section.okFilePath},       {"NewFilesFeed", &section.newFilesFeed},
        {"HtmlFiles", &section.htmlDirectory},
    };
    for (const auto& [statement, path] : outputs) {
      if (!*path) continue;
      const bool isDirectory = std::string_view(statement) == "HtmlFiles";
      const std::string_view named = isDirectory ? std::string_view(**path) : directoryPart(**path);
      const std::string directory = named.empty() ? std::string(".") : std::string(named);
      std::string reason;
      if (!(pathStatus(directory) & PathIsDir)) {
        reason = explainUnreadable(directory, "not a directory");
      } else if (!mayWrite(directory, &reason)) {
        reason = hostPath(directory) + ": " + reason;
      }
      if (!reason.empty()) {
        problems.report(statementPlace(configName, section.configLine),
                        std::string(statement) + " " + **path + ": " + reason);
      }
    }
  }
}

// Each announcement area must be one a post could open.
void checkAnnouncementAreas(const Configuration& config, std::string_view configName,
                            ConfigProblems& problems) {
  for (const AnnounceArea& area : config.areas) {
    const uint16_t type = (area.areaType & AreaSquish) != 0 ? MsgAreaTypeSquish
                                                            : MsgAreaTypeMsgDirectory;
    if (msgCheckArea(*area.path, type) == 0) continue;
    const std::string name = area.tag ? *area.tag + " (" + *area.path + ")" : *area.path;
    problems.report(statementPlace(configName, area.configLine),
                    "announcement area " + name + ": " +
                        std::string(msgApiErrorText(msgApiError())));
  }
}

}  // namespace

int checkConfiguration(std::string_view configName) {
  ConfigProblems problems;
  ParameterFile parameters;
  AccessClassTable classes;
  const Configuration config = readConfiguration(configName, parameters, classes, &problems);
  if (!hasConfigExtension(configName)) {
    problems.report(configName, "Config file name must have a \".CFG\" extension !");
  }
  if (parameters.loaded() && classes.size() != 0) {
    checkFileAreas(config, parameters, classes, configName, problems);
  }
  if (const std::optional<std::string>& compress = config.settings.compressCfg;
      compress && !(pathStatus(*compress) & PathIsFile)) {
    problems.report("CompressCfg " + *compress,
                    explainUnreadable(*compress, "not a compress configuration"));
  }
  checkListDirectories(config, configName, problems);
  checkAnnouncementAreas(config, configName, problems);

  const std::string name(configName);
  if (problems.count() == 0) {
    std::printf("%s: no problems found\n", name.c_str());
    return ExitNormal;
  }
  std::printf("%s: %u problem%s found\n", name.c_str(), problems.count(),
              problems.count() == 1 ? "" : "s");
  return ExitConfigError;
}

}  // namespace zub
