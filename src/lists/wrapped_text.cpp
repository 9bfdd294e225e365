#include "lists/wrapped_text.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"

namespace zub {
namespace {

// Where a piece longer than `width` is broken: the start of the run of blanks that holds the
// last blank at or before index `width`, or `width` itself (a hard cut) when there is no such
// blank or its run reaches back to the first character.
size_t breakPoint(std::string_view piece, size_t width) {
  size_t blank = piece.find_last_of(' ', width);
  if (blank == std::string_view::npos) return width;
  size_t runStart = piece.find_last_not_of(' ', blank);
  return runStart == std::string_view::npos ? width : runStart + 1;
}

}  // namespace

void writeWrapped(SharedFile& out, std::string_view text, int left, int right) {
  if (left == -1) {
    out.write(text);
    return;
  }
  const std::string indent(left > 0 ? left : 0, ' ');
  const size_t laterWidth = right > left ? right - left : 0;
  bool firstPiece = true;
  while (!text.empty()) {
    size_t lineFeed = text.find('\n');
    std::string_view segment = text.substr(0, lineFeed);
    while (!segment.empty()) {
      // Margins are checked when read; one character per line at the least keeps this finite.
      size_t width = std::max<size_t>(firstPiece ? (right > 0 ? right : 0) : laterWidth, 1);
      if (!firstPiece) out.write(indent);
      firstPiece = false;
      if (segment.size() <= width) {
        out.write(segment);
        break;
      }
      size_t cut = breakPoint(segment, width);
      out.write(segment.substr(0, cut));
      out.write("\n");
      segment.remove_prefix(cut);
      size_t nextWord = segment.find_first_not_of(' ');
      segment.remove_prefix(nextWord == std::string_view::npos ? segment.size() : nextWord);
    }
    if (lineFeed == std::string_view::npos) break;
    out.write("\n");
    text.remove_prefix(lineFeed + 1);
  }
}

}  // namespace zub
