// The Atom 1.0 feed of a section's new files: the files that the AllFiles list marks new (arrived
// within NewDays), newest first, at most FeedEntryLimit of them, one entry each.
//
// An entry's id is a tag URI of the feed's web address's host (or "zub.invalid" without one), the
// file's date and its area and name, so it stays the same from run to run while the file does,
// and a file uploaded again under the same name (a new date) is a new entry. Its updated time is
// the file's date; the feed's is that of its newest entry (the run's time when it has none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class ReplacementFile;

inline constexpr size_t FeedEntryLimit = 100;

// One new file offered to the feed; texts in code page 437 except the links.
struct FeedEntry {
  uint32_t arrivalDate = 0;
  uint32_t fileDate = 0;
  uint32_t size = 0;
  std::string area;
  std::string areaDescription;
  std::string name;
  std::string description;
  std::string pageLink;      // the file's row on its area page, or empty
  std::string downloadLink;  // the file itself, or empty
};

class NewFilesFeed {
 public:
  // `path`: where the feed is written; `address`: its web address, when the sysop gave one (it
  // is then the feed's id, else a tag URI made of the path).
  NewFilesFeed(std::string path, std::optional<std::string> address)
      : path_(std::move(path)), address_(std::move(address)) {}

  const std::string& path() const { return path_; }

  // Offers a new file; the feed keeps the FeedEntryLimit newest by arrival date (of equal dates,
  // those offered first).
  void offer(FeedEntry entry);

  // The whole feed document, titled `title`; `now` dates a feed without entries.
  std::string document(std::string_view title, uint32_t now) const;

 private:
  struct Kept {
    FeedEntry entry;
    uint64_t order;
  };
  // Keeps the least new entry at the front (a heap).
  static bool newer(const Kept& a, const Kept& b);

  std::string path_;
  std::optional<std::string> address_;
  std::vector<Kept> kept_;
  uint64_t offered_ = 0;
};

// The host of the web address `address` ("https://bbs.example.org:8080/x" gives
// "bbs.example.org"), lower case; empty when it names none.
std::string addressHost(std::string_view address);

}  // namespace zub
