// FILE_ID.DIZ text to description: the one treatment every way of reading the file shares.
#include "archives/diz_text.h"

namespace zub {

namespace {
constexpr char CtrlZ = 0x1A;
}  // namespace

std::string descriptionFromDizText(std::string text, bool keepLineFeeds) {
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!keepLineFeeds) {
    for (char& c : text) {
      if (c == '\n') c = ' ';
    }
  }
  return text;
}

bool DizTextCollector::add(std::string_view bytes) {
  for (const char c : bytes) {
    if (complete_) break;
    if (c == '\r') continue;
    if (c == CtrlZ) {
      complete_ = true;
      break;
    }
    text_ += c;
    if (text_.size() >= DescriptionTextMax) complete_ = true;
  }
  return !complete_;
}

}  // namespace zub
