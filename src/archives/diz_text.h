// How the bytes of a FILE_ID.DIZ become the description of an adopted file, whichever way they
// were taken from the archive: read as DOS text (CR bytes dropped, Ctrl-Z ends the text), at
// most DescriptionTextMax characters, cut at a NUL byte, without the one final line feed, and
// with MultiLineDesc off every other line feed turned into a blank.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zub {

// The most characters of description text a FILE_ID.DIZ yields.
constexpr size_t DescriptionTextMax = 4095;

// The description that the text `text` of a FILE_ID.DIZ (as read in text mode, at most
// DescriptionTextMax characters) gives: cut at its first NUL byte, its one final line feed
// removed, and with `keepLineFeeds` false (MultiLineDesc off) every other line feed a blank.
std::string descriptionFromDizText(std::string text, bool keepLineFeeds);

// The text of a FILE_ID.DIZ collected from raw bytes as a DOS text-mode read gives it, for a
// reader that does not go through a file opened in text mode.
class DizTextCollector {
 public:
  // Adds `bytes`: CR bytes are dropped, a Ctrl-Z byte ends the text, and no more than
  // DescriptionTextMax characters are kept. False once the text is complete (Ctrl-Z met or the
  // limit reached): further bytes would change nothing.
  bool add(std::string_view bytes);
  // The text collected so far.
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool complete_ = false;
};

}  // namespace zub
