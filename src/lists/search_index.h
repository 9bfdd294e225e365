// The search index of a section's web pages: what the search box of the index page searches, in
// files the page loads as scripts (a page read from disk may load scripts, not data files).
//
// search-names.js calls zubSearch.names(names, areas, pages): every file name of the section in
// page order, each followed by "/" (no file name holds one); the areas as [name, page file name
// without ".html"]; and per page three numbers: its area, its page number and how many files it
// lists. A file's number is its place in `names`.
//
// search-<k>.js calls zubSearch.words(k, records) with the description words that begin with k
// (a to z, 0 to 9, "_" for the rest), lower case, sorted. Each record is the length of the
// prefix it shares with the word before (one digit of the alphabet below), the rest of the word,
// ",", the numbers of the files whose description holds the word, and ";". The numbers are
// written as the differences to the number before plus one, less one (the first as the number
// itself), each in digits of five bits, most significant first, from the 64 characters
// A-Z a-z 0-9 - _: a digit of 32 or more says another digit follows.
//
// A query finds the files for which every word typed is part of the file name or begins a word of
// the description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class WebPublication;

// The longest word the index holds; longer runs of letters and digits are no words.
inline constexpr size_t LongestIndexWord = 40;

class SearchIndex {
 public:
  // The words of `description` (code page 437) that go into the index: runs of letters and
  // digits, two to 40 long, in lower case, each once, in order.
  static std::vector<std::string> indexWords(std::string_view description);

  // A new area, whose page file names begin with `pageBase`; returns its number.
  uint32_t addArea(std::string_view name, std::string_view pageBase);
  // Files added from now on are listed on page `page` of area `area`.
  void startPage(uint32_t area, uint32_t page);
  // Adds one listed file of the current page.
  void addFile(std::string_view name, std::string_view description);

  // Offers the index files to `publication`. False when one cannot be written.
  bool writeFiles(WebPublication& publication);

  uint32_t fileCount() const { return fileCount_; }

 private:
  struct Word {
    std::string text;   // empty: a free slot
    uint64_t hash = 0;
    uint32_t next = 0;  // the file number after the last one noted
    std::string digits;
  };

  // The word `word_` (hashed as `hash`) in words_, added when new. Open addressing with linear
  // probing, the table at most half full: a description's words are looked up once each, and
  // this is most of the cost of the index.
  Word& wordSlot(uint64_t hash);

  std::string names_;
  std::string areas_;
  std::string pages_;
  uint32_t areaCount_ = 0;
  uint32_t pageFiles_ = 0;  // files on the current page
  bool pageOpen_ = false;
  uint32_t fileCount_ = 0;
  std::vector<Word> words_ = std::vector<Word>(1024);
  size_t wordCount_ = 0;
  // The word being looked up.
  char word_[LongestIndexWord];
  size_t wordLength_ = 0;
};

// The characters of the index's digits: the value of a character is its place in this text.
inline constexpr std::string_view SearchDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The file names the search index and the pages use beside index.html.
inline constexpr std::string_view SearchNamesFile = "search-names.js";

}  // namespace zub
