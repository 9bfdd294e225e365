/*
 * Collects a section's new files and renders them as an Atom feed. offer keeps at most
 * FeedEntryLimit entries in a heap whose front is the least new, so each new offer costs a
 * logarithmic step. document copies pointers, sorts them newest first and builds the XML text in
 * one string. addressHost supplies the tag-URI authority, and it also decides whether the
 * configured address can serve as the feed id.
 */
#include "lists/new_files_feed.h"

#include <algorithm>

#include "base/dates.h"
#include "lists/web_text.h"

namespace zub {
namespace {

// This serves as the tag authority when no address is given or the address yields no host.
constexpr std::string_view UnnamedAuthority = "zub.invalid";

// The date part of a tag URI for `calendar`: "2026-11-30" (UTC).
std::string tagDate(uint32_t calendar) { return rfc3339(calendar).substr(0, 10); }

// Appends `text` (UTF-8 or ASCII already) escaped for XML.
void appendXmlAscii(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string addressHost(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  rest = rest.substr(0, rest.find(':'));
  std::string host;
  for (const char c : rest) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return {};
    host += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return host;
}

bool NewFilesFeed::newer(const Kept& a, const Kept& b) {
  // The offer counter breaks ties in arrival date, so no two entries compare equal and the order
  // does not change from run to run.
  if (a.entry.arrivalDate != b.entry.arrivalDate) return a.entry.arrivalDate > b.entry.arrivalDate;
  return a.order < b.order;
}

void NewFilesFeed::offer(FeedEntry entry) {
  Kept kept{std::move(entry), offered_++};
  // When the heap is full, a candidate that is not newer than the front is dropped. Because of the
  // tiebreak, this includes a later offer with the same arrival date. Otherwise pop_heap moves the
  // front to the back, where the candidate overwrites it.
  if (kept_.size() == FeedEntryLimit) {
    if (!newer(kept, kept_.front())) return;
    std::pop_heap(kept_.begin(), kept_.end(), newer);
    kept_.back() = std::move(kept);
  } else {
    kept_.push_back(std::move(kept));
  }
  std::push_heap(kept_.begin(), kept_.end(), newer);
}

std::string NewFilesFeed::document(std::string_view title, uint32_t now) const {
  std::vector<const Kept*> entries;
  for (const Kept& kept : kept_) entries.push_back(&kept);
  std::sort(entries.begin(), entries.end(), [](auto a, auto b) { return newer(*a, *b); });

  std::string authority = address_ ? addressHost(*address_) : std::string();
  if (authority.empty()) authority = UnnamedAuthority;
  // The feed time is the newest fileDate, not arrivalDate. It falls back to `now` when there are
  // no entries or every date is 0.
  uint32_t updated = 0;
  for (const Kept* kept : entries) updated = std::max(updated, kept->entry.fileDate);
  if (updated == 0) updated = now;

  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n  <title>";
  appendEscaped(out, title);
  out += ": new files</title>\n  <id>";
  // An address without a usable host still gets the self link below, but the id becomes a tag URI
  // of the path.
  if (address_ && !addressHost(*address_).empty()) {
    appendXmlAscii(out, *address_);
  } else {
    out += "tag:" + authority + ",2026:";
    appendPercentEncoded(out, path_);
  }
  out += "</id>\n  <updated>" + rfc3339(updated) + "</updated>\n  <author><name>";
  appendEscaped(out, title);
  out += "</name></author>\n  <generator version=\"" + versionText() + "\">ZUB</generator>\n";
  if (address_) {
    out += "  <link rel=\"self\" type=\"application/atom+xml\" href=\"";
    appendXmlAscii(out, *address_);
    out += "\"/>\n";
  }

  for (const Kept* kept : entries) {
    const FeedEntry& entry = kept->entry;
    // The date comes from fileDate, so re-uploading a file under the same name yields a new id.
    out += "  <entry>\n    <id>tag:" + authority + "," + tagDate(entry.fileDate) + ":";
    appendPercentEncoded(out, entry.area);
    out += '/';
    appendPercentEncoded(out, entry.name);
    out += "</id>\n    <title>";
    appendEscaped(out, entry.name);
    out += "</title>\n    <updated>" + rfc3339(entry.fileDate) + "</updated>\n    <category term=\"";
    appendEscaped(out, entry.area);
    out += "\" label=\"";
    appendEscaped(out, entry.areaDescription);
    out += "\"/>\n";
    if (!entry.pageLink.empty()) {
      out += "    <link rel=\"alternate\" type=\"text/html\" href=\"";
      appendXmlAscii(out, entry.pageLink);
      out += "\"/>\n";
    }
    if (!entry.downloadLink.empty()) {
      out += "    <link rel=\"enclosure\" href=\"";
      appendXmlAscii(out, entry.downloadLink);
      out += "\" length=\"" + std::to_string(entry.size) + "\"/>\n";
    }
    // The content is HTML, carried as text: escaped once for HTML, then once more for the feed.
    std::string html = "<p>Area: " + escaped(entry.area) + " (" + escaped(entry.areaDescription) +
                       ")<br>Size: " + std::to_string(entry.size) + " bytes<br>Date: " +
                       formatDate(entry.fileDate, globalDateStyle()) + "</p><pre>" +
                       escaped(entry.description) + "</pre>";
    out += "    <content type=\"html\">";
    // A "<" in a description becomes "&lt;" in the HTML and then "&amp;lt;" in the feed. A reader
    // unescapes it once to get HTML.
    appendXmlAscii(out, html);
    out += "</content>\n  </entry>\n";
  }
  out += "</feed>\n";
  return out;
}

}  // namespace zub
