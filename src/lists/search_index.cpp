#include "lists/search_index.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/code_page.h"
#include "lists/web_files.h"
#include "lists/web_text.h"
#include "platform/platform.h"

namespace zub {
namespace {

constexpr size_t ShortestWord = 2;
constexpr size_t LongestSharedPrefix = 63;

// Appends `value` in digits of five bits, most significant first; all but the last carry 32.
void appendNumber(std::string& out, uint32_t value) {
  uint32_t groups[7];
  int count = 0;
  do {
    groups[count++] = value & 31;
    value >>= 5;
  } while (value != 0);
  for (int i = count - 1; i > 0; --i) out += SearchDigits[groups[i] + 32];
  out += SearchDigits[groups[0]];
}

// The bucket of a word: its first letter or digit, "_" for any other first character.
char bucketOf(std::string_view word) {
  const char first = word.front();
  return (first >= 'a' && first <= 'z') || (first >= '0' && first <= '9') ? first : '_';
}

// A hash of the `length` bytes of `word`, from its first and last eight bytes and its length: a
// few multiplications a word rather than one a byte. REQUIRES: the buffer holds at least eight
// bytes.
uint64_t wordHash(const char* word, size_t length) {
  uint64_t head = 0;
  uint64_t tail = 0;
  std::memcpy(&head, word, std::min<size_t>(length, 8));
  if (length > 8) std::memcpy(&tail, word + length - 8, 8);
  uint64_t hash = (head ^ (length * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  hash = (hash ^ (hash >> 29) ^ tail) * 0x94D049BB133111EBull;
  return hash ^ (hash >> 32);
}

// Reads the next word of the index from `text` at `at` into `word` (lower case, at most
// LongestIndexWord bytes, `length` of them) and its hash; false at the end of the text. Runs of
// letters and digits shorter or longer than an index word are skipped.
bool nextWord(std::string_view text, size_t& at, char* word, size_t& length, uint64_t& hash) {
  const size_t end = text.size();
  for (;;) {
    while (at < end && cp437WordLower(static_cast<unsigned char>(text[at])) == 0) ++at;
    if (at == end) return false;
    length = 0;
    for (; at < end; ++at) {
      const unsigned char lower = cp437WordLower(static_cast<unsigned char>(text[at]));
      if (lower == 0) break;
      if (length < LongestIndexWord) word[length] = static_cast<char>(lower);
      ++length;
    }
    if (length >= ShortestWord && length <= LongestIndexWord) {
      hash = wordHash(word, length);
      return true;
    }
  }
}

}  // namespace

std::vector<std::string> SearchIndex::indexWords(std::string_view description) {
  std::vector<std::string> words;
  char word[LongestIndexWord];
  size_t length;
  uint64_t hash;
  for (size_t at = 0; nextWord(description, at, word, length, hash);) {
    const std::string_view found(word, length);
    if (std::find(words.begin(), words.end(), found) == words.end()) words.emplace_back(found);
  }
  return words;
}

uint32_t SearchIndex::addArea(std::string_view name, std::string_view pageBase) {
  if (areaCount_ != 0) areas_ += ',';
  areas_ += '[';
  appendJsString(areas_, name);
  areas_ += ',';
  appendJsString(areas_, pageBase);
  areas_ += ']';
  return areaCount_++;
}

void SearchIndex::startPage(uint32_t area, uint32_t page) {
  if (pageOpen_) pages_ += std::to_string(pageFiles_) + ',';
  pages_ += std::to_string(area) + ',' + std::to_string(page) + ',';
  pageFiles_ = 0;
  pageOpen_ = true;
}

void SearchIndex::addFile(std::string_view name, std::string_view description) {
  const uint32_t number = fileCount_++;
  ++pageFiles_;
  // The names file is a script: its string escapes what a JavaScript string must; the name's
  // slashes, were there any, would end it early, so they are dropped.
  std::string text;
  appendJsString(text, name);
  text.erase(std::remove(text.begin(), text.end(), '/'), text.end());
  names_.append(text, 1, text.size() - 2);
  names_ += '/';
  uint64_t hash;
  for (size_t at = 0; nextWord(description, at, word_, wordLength_, hash);) {
    Word& word = wordSlot(hash);
    // A word already noted for this file is noted once.
    if (word.next == number + 1) continue;
    appendNumber(word.digits, number - word.next);
    word.next = number + 1;
  }
}

SearchIndex::Word& SearchIndex::wordSlot(uint64_t hash) {
  if (2 * (wordCount_ + 1) > words_.size()) {
    std::vector<Word> old(words_.size() * 2);
    old.swap(words_);
    for (Word& word : old) {
      if (word.text.empty()) continue;
      size_t slot = word.hash & (words_.size() - 1);
      while (!words_[slot].text.empty()) slot = (slot + 1) & (words_.size() - 1);
      words_[slot] = std::move(word);
    }
  }
  size_t slot = hash & (words_.size() - 1);
  for (;; slot = (slot + 1) & (words_.size() - 1)) {
    Word& word = words_[slot];
    if (word.text.empty()) break;
    if (word.hash == hash && word.text == std::string_view(word_, wordLength_)) return word;
  }
  Word& added = words_[slot];
  added.text.assign(word_, wordLength_);
  added.hash = hash;
  ++wordCount_;
  return added;
}

bool SearchIndex::writeFiles(WebPublication& publication) {
  if (pageOpen_) pages_ += std::to_string(pageFiles_);
  auto written = [&](std::string_view name, const std::string& content) {
    return publication.offer(name, content);
  };
  if (!written(SearchNamesFile, "zubSearch.names(\"" + names_ + "\",[" + areas_ + "],[" + pages_ +
                                    "]);\n")) {
    return false;
  }

  std::vector<const Word*> sorted;
  sorted.reserve(wordCount_);
  for (const Word& word : words_) {
    if (!word.text.empty()) sorted.push_back(&word);
  }
  std::sort(sorted.begin(), sorted.end(), [](auto a, auto b) { return a->text < b->text; });
  // Every bucket has its file, so that a query never waits for one that does not exist.
  std::map<char, std::string> buckets;
  for (char c : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789_")) buckets[c];
  std::string_view previous;
  char previousBucket = 0;
  for (const Word* entry : sorted) {
    const std::string& word = entry->text;
    const char bucket = bucketOf(word);
    if (bucket != previousBucket) previous = {};
    previousBucket = bucket;
    size_t shared = 0;
    while (shared < LongestSharedPrefix && shared < previous.size() && shared < word.size() &&
           previous[shared] == word[shared]) {
      ++shared;
    }
    std::string& records = buckets[bucket];
    records += SearchDigits[shared];
    appendCp437AsUtf8(records, std::string_view(word).substr(shared), ControlBytes::AsGlyphs);
    records += ',';
    records += entry->digits;
    records += ';';
    previous = word;
  }
  for (const auto& [bucket, records] : buckets) {
    const std::string key(1, bucket);
    if (!written("search-" + key + ".js",
                 "zubSearch.words(\"" + key + "\",\"" + records + "\");\n")) {
      return false;
    }
  }
  return true;
}

}  // namespace zub
