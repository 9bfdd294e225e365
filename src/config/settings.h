// The configuration records that live for the whole run: the global settings, the list sections
// (one per privilege) and the announcement areas. Plain data, as the configuration file gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/net_address.h"
#include "base/path_utils.h"
#include "maxdata/access_classes.h"

namespace zub {

// Values of GlobalSettings::dateFormat.
enum DateFormatValue : uint8_t { DateFormatUsa = 0, DateFormatEuro = 1, DateFormatJapan = 2 };

// Bits of GlobalSettings::fileBaseFlags.
constexpr uint16_t UniqueDmpLine = 0x0001;

// The description prefix of adopted files for the areas matching `patterns`.
struct DescStartRule {
  std::optional<std::string> text;
  StringList patterns;
};

// The character set of the AllFiles and NewFiles text lists.
enum class ListCharset : uint8_t { Cp437, Utf8 };

// The web address under which the board's web server serves the download directories of the
// areas matching `patterns`: "%a" in it stands for the area's name, "%d" for the last directory
// name of its download path; the file name follows.
struct HtmlLinkRule {
  std::string urlPrefix;
  StringList patterns;
};

struct GlobalSettings {
  std::optional<std::string> squishCfg;
  std::optional<std::string> maxPrm;
  std::optional<std::string> compressCfg;
  bool builtinArchives = false;  // descriptions read in process from the archives it recognises
  int32_t files = 0;
  uint8_t dateFormat = DateFormatUsa;
  int32_t wrapLeft = -1;  // -1: no wrapping
  int32_t wrapRight = 79;
  int32_t multiLineDescColumn = -1;  // -1: off
  char multiLineDescChar = ' ';
  bool fbCompile = false;
  uint16_t fileBaseFlags = 0;
  int32_t msgSize = 12288;
  StringList areaExclude;
  StringList adopt;
  StringList noAdopt;
  StringList adoptExclude;
  bool adoptAnnounce = false;
  bool adoptUpperCase = false;
  std::vector<DescStartRule> descStart;  // file order; the first matching rule counts
  StringList killOrphans;
  StringList noKillOrphans;
  StringList killOrphansExclude;
  StringList remMis;
  StringList noRemMis;
  StringList noAnnDupeTag;
  StringList noAnnDupePath;
  std::optional<std::string> echoTossLog;  // none: the board's own echo-toss log
  ListCharset listCharset = ListCharset::Cp437;  // copied into each section at its ListPriv
  std::vector<HtmlLinkRule> htmlLinks;  // file order; the first matching rule counts
};

// Values of ListSection::okMode: the style of the request list.
enum OkMode : uint8_t { OkWildcard = 0, OkMaxFiles = 1, OkDirsOnly = 2, OkDirsSlash = 3 };

// One list section, opened by ListPriv.
struct ListSection {
  uint32_t configLine = 0;  // where its ListPriv stands in the configuration file
  uint16_t privLevel = 0;
  KeySet privKeys = 0;
  StringList listAreas;
  StringList noListAreas;
  StringList allFilesCmds;  // file order
  StringList newFilesCmds;  // file order
  int32_t wrapLeft = -1;
  int32_t wrapRight = 79;
  uint16_t newDays = 30;
  uint8_t okMode = OkWildcard;
  std::optional<std::string> allFilesPath;
  std::optional<std::string> newFilesPath;
  std::optional<std::string> okFilePath;
  StringList allHeaders;  // file order
  StringList newHeaders;  // file order
  StringList okHeaders;   // file order
  StringList magicFiles;  // file order
  ListCharset listCharset = ListCharset::Cp437;
  std::optional<std::string> htmlDirectory;  // HtmlFiles: where the web pages go
  std::optional<std::string> htmlTitle;      // HtmlTitle: the pages' and the feed's title
  std::optional<std::string> newFilesFeed;   // NewFilesFeed: the Atom feed of new files
  std::optional<std::string> feedAddress;    // its web address, when given
  std::vector<HtmlLinkRule> htmlLinks;       // the section's own, before the global ones

  // True when the section's lists take the area `areaName` with the access string `acs`: its
  // privilege passes the access string, ListAreas names the area and NoListAreas does not.
  // (Whether a division hides the area is for the walk over the areas to know.)
  bool takesArea(std::string_view areaName, std::string_view acs,
                 const AccessClassTable& classes) const {
    return checkAccess(acs, privLevel, privKeys, classes) && matchesAny(areaName, listAreas) &&
           !matchesAny(areaName, noListAreas);
  }
};

// Bits of AnnounceArea::areaType.
enum AreaTypeBits : uint16_t { AreaMsg = 1, AreaSquish = 2, AreaEchomail = 0x80 };

// Bits of AnnounceArea::areaFlags.
enum AreaFlagBits : uint16_t {
  FromNodeGiven = 0x0001,  // in this area's own section
  OriginGiven = 0x0002,
  AttrGiven = 0x0004,
  ToNodeGiven = 0x4000,
  FromNodeKnown = 0x8000,
};

// MsgAPI message attribute bits that Attr can set.
enum MessageAttributeBits : uint32_t {
  AttrPrivate = 0x0001,
  AttrCrash = 0x0002,
  AttrKillSent = 0x0080,
  AttrHold = 0x0200,
};

// One announcement area, opened by AreaPath or AreaTag.
struct AnnounceArea {
  uint32_t configLine = 0;          // where its AreaPath or AreaTag stands in the configuration
  std::optional<std::string> tag;   // none for AreaPath
  std::optional<std::string> path;  // *.MSG directory or Squish base name
  uint16_t areaType = 0;
  uint16_t areaFlags = 0;
  NetAddress fromNode;
  NetAddress toNode;
  std::string from;     // "ZUB" when empty at the end of the configuration
  std::string to;       // "All"
  std::string subject;  // "New Local Files"
  uint32_t attributes = 0;
  uint16_t highAsciiOk = 0;
  std::optional<std::string> prefixFile;
  std::optional<std::string> origin;
  std::optional<std::string> suffixFile;
  StringList annExclude;
  StringList announce;
  StringList noAnnounce;
};

// The name an announcement area is reported by: its tag, else its path.
inline std::string announceAreaName(const AnnounceArea& area) {
  return area.tag ? *area.tag : area.path.value_or("");
}

}  // namespace zub
