// Tests of recognising archives by their Ident bytes: at the archivers' offsets from the start
// and from the end, list order, and the search of self-extracting programs.
#include <gtest/gtest.h>

#include <string>

#include "archives/file_id_diz.h"
#include "support/test_support.h"

namespace zub {
namespace {

const std::string ZipIdent("\x50\x4B\x03\x04", 4);
const std::string ArjIdent("\x60\xEA", 2);

Archiver archiver(std::string name, int32_t offset, std::string ident,
                  std::optional<std::string> extract = "x %a %f") {
  Archiver a;
  a.name = std::move(name);
  a.identOffset = offset;
  a.ident = std::move(ident);
  a.extractCommand = std::move(extract);
  return a;
}

class ArchiveIdentTest : public ::testing::Test {
 protected:
  // The name of the archiver that recognises a file `name` holding `bytes`, or "none".
  std::string identify(const ArchiverList& list, std::string_view name, std::string_view bytes) {
    test::writeFile(dir_ / name, bytes);
    const Archiver* found = identifyArchive(list, dir_ / name);
    return found ? found->name : "none";
  }

  test::TempDir dir_;
};

TEST_F(ArchiveIdentTest, RecognisesIdentAtItsOffsetWhateverTheExtension) {
  const ArchiverList list = {archiver("ARJ", 0, ArjIdent), archiver("ZIP", 0, ZipIdent),
                             archiver("LZH", 2, "-lh")};
  EXPECT_EQ(identify(list, "prog.arj", ZipIdent + "rest"), "ZIP");
  EXPECT_EQ(identify(list, "PROG.TXT", ArjIdent + "rest"), "ARJ");
  EXPECT_EQ(identify(list, "prog.lzh", "xx-lh5-rest"), "LZH");
  EXPECT_EQ(identify(list, "short", "PK\x03"), "none");
  EXPECT_EQ(identify(list, "plain.zip", "just text"), "none");
  EXPECT_EQ(identify(list, "empty.zip", ""), "none");
}

TEST_F(ArchiveIdentTest, NegativeOffsetCountsFromTheEnd) {
  const std::string end("\x50\x4B\x05\x06", 4);
  const ArchiverList list = {archiver("ZIPEND", -22, end)};
  EXPECT_EQ(identify(list, "a.zip", "head" + end + std::string(18, '\0')), "ZIPEND");
  EXPECT_EQ(identify(list, "b.zip", end + std::string(18, '\0')), "ZIPEND");
  EXPECT_EQ(identify(list, "c.zip", end + std::string(17, '\0')), "none");
  EXPECT_EQ(identify(list, "d.zip", end + std::string(19, '\0')), "none");
  // Far into a file that is read in pieces, and across the boundary of two pieces.
  EXPECT_EQ(identify(list, "e.zip", std::string(200000, 'x') + end + std::string(18, 'y')),
            "ZIPEND");
  const ArchiverList atPiece = {archiver("FAR", 8190, end)};
  EXPECT_EQ(identify(atPiece, "f.bin", std::string(8190, 'x') + end), "FAR");
  EXPECT_EQ(identify(atPiece, "g.bin", std::string(8190, 'x') + end.substr(0, 3)), "none");
}

TEST_F(ArchiveIdentTest, FirstInListOrderWinsAndIncompleteArchiversNeverDo) {
  ArchiverList list = {archiver("NOEXTRACT", 0, ZipIdent, std::nullopt),
                       archiver("NOIDENT", 0, ""), archiver("PK", 0, "PK"),
                       archiver("ZIP", 0, ZipIdent)};
  EXPECT_EQ(identify(list, "a.zip", ZipIdent), "PK");
  list.erase(list.begin() + 2);
  EXPECT_EQ(identify(list, "a.zip", ZipIdent), "ZIP");
  list.pop_back();
  EXPECT_EQ(identify(list, "a.zip", ZipIdent), "none");
  // An archiver that misses at its own offset lets a later one win at another.
  list = {archiver("END", -2, "zz"), archiver("ZIP", 0, ZipIdent)};
  EXPECT_EQ(identify(list, "b.zip", ZipIdent + "ab"), "ZIP");
  EXPECT_EQ(identify(list, "c.zip", ZipIdent + "zz"), "END");
}

TEST_F(ArchiveIdentTest, SearchesSelfExtractingPrograms) {
  const ArchiverList list = {archiver("ARJ", 0, ArjIdent), archiver("ZIP", 0, ZipIdent)};
  // A stub with a partial Ident, and one running into the whole Ident.
  const std::string program =
      std::string("MZ\x90\x00 stub PK\x03 PK", 16) + ZipIdent + "archive";
  EXPECT_EQ(identify(list, "SETUP.EXE", program), "ZIP");
  EXPECT_EQ(identify(list, "setup.ExE", program), "ZIP");
  EXPECT_EQ(identify(list, "SETUP.BIN", program), "none");
  EXPECT_EQ(identify(list, "SETUPEXE", program), "none");
  // The earliest position wins whatever the list order; at one position, list order decides.
  EXPECT_EQ(identify(list, "a.exe", "MZ" + ZipIdent + ArjIdent), "ZIP");
  const ArchiverList overlapping = {archiver("LONG", 0, "PK\x03\x04x"),
                                    archiver("ZIP", 0, ZipIdent)};
  EXPECT_EQ(identify(overlapping, "b.exe", "MZ" + ZipIdent + "x"), "LONG");
  EXPECT_EQ(identify(overlapping, "c.exe", "MZ" + ZipIdent + "y"), "ZIP");
  // Across the pieces the file is read in.
  EXPECT_EQ(identify(list, "d.exe", std::string(8190, 'M') + ZipIdent), "ZIP");
  EXPECT_EQ(identify(list, "e.exe", std::string(300000, 'M')), "none");
}

TEST_F(ArchiveIdentTest, SelfExtractingSearchRestartsAfterPartialMatches) {
  const ArchiverList list = {archiver("AAB", 0, "AAB")};
  EXPECT_EQ(identify(list, "a.exe", "MZAAAB"), "AAB");
  EXPECT_EQ(identify(list, "b.exe", "MZAAAAAC"), "none");
  // Only Idents of at least two bytes take part, and their offsets do not matter.
  const ArchiverList single = {archiver("ONE", 0, "Q"), archiver("FAR", 1000, "QR")};
  EXPECT_EQ(identify(single, "c.exe", "MZQQR"), "FAR");
  EXPECT_EQ(identify({archiver("ONE", 0, "Q")}, "d.exe", "MZQ"), "none");
}

TEST_F(ArchiveIdentTest, EndOfFileInsideAPartialMatchEndsTheSearch) {
  // At the "B" the long Ident runs into the end of the file: the short one is not tried there
  // nor one byte later.
  const ArchiverList list = {archiver("LONG", 0, "BCDE"), archiver("SHORT", 0, "CD")};
  EXPECT_EQ(identify(list, "a.exe", "MZBCD"), "none");
  EXPECT_EQ(identify(list, "b.exe", "MZBCDx"), "SHORT");
}

TEST_F(ArchiveIdentTest, WhatCannotBeReadIsNotRecognised) {
  const ArchiverList list = {archiver("ZIP", 0, ZipIdent)};
  EXPECT_EQ(identifyArchive(list, dir_ / "absent.zip"), nullptr);
  std::filesystem::create_directory(dir_ / "dir.zip");
  EXPECT_EQ(identifyArchive(list, dir_ / "dir.zip"), nullptr);
  EXPECT_EQ(identifyArchive({}, dir_ / "dir.zip"), nullptr);
}

}  // namespace
}  // namespace zub
