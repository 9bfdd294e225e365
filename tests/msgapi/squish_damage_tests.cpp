// Squish bases on bad nights: bases that do not add up, what a killed writer or creator leaves,
// and symbolic links where the base's files are. The library refuses what it cannot append to
// without damage and leaves it byte for byte, and takes up whatever a kill left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "message_fixture.h"
#include "message_reader.h"
#include "squish_fixture.h"

namespace zub::test {
namespace {

namespace fs = std::filesystem;
using SquishDamageTest = MsgApiTest;

// An index record pointing at `frame`.
std::string indexRecord(uint32_t frame, uint32_t uniqueId) {
  std::string record(12, '\0');
  put32(record, 0, frame);
  put32(record, 4, uniqueId);
  put32(record, 8, referenceHash("Bob", false));
  return record;
}

// The .SQD of a new, empty base.
std::string emptyBaseHeader() {
  std::string header(256, '\0');
  put16(header, 0, 256);
  put32(header, 20, 1);
  put32(header, 120, 256);
  put16(header, 130, 28);
  return header;
}

TEST_F(SquishDamageTest, BasesThatDoNotAddUpAreRefusedAndLeftAsTheyWere) {
  const ForeignBase foreign = buildForeignBase();
  const uint32_t first = foreign.firstFrame, free = foreign.freeFrame, last = foreign.lastFrame,
                 end = foreign.end;
  struct Damage {
    const char* what;
    std::function<void(std::string& data, std::string& index)> apply;
  };
  const Damage damages[] = {
      // The header alone.
      {"header length below 256", [](auto& d, auto&) { put16(d, 0, 100); }},
      {"header length above 1023", [](auto& d, auto&) { put16(d, 0, 1024); }},
      {"frame header size not 28", [](auto& d, auto&) { put16(d, 130, 30); }},
      {"count differs from the highest number", [](auto& d, auto&) { put32(d, 8, 5); }},
      {"count beyond the unique ids", [](auto& d, auto&) { put32(d, 20, 0); }},
      {"unique-id counter at its limit", [](auto& d, auto&) { put32(d, 20, 0xFFFFFFFF); }},
      // The end offset against the frames and the file.
      {"end offset 0", [](auto& d, auto&) { put32(d, 120, 0); }},
      {"end offset inside the header", [](auto& d, auto&) { put32(d, 120, 100); }},
      {"end offset beyond the file", [](auto& d, auto&) { put32(d, 120, uint32_t(d.size()) + 28); }},
      {"end offset at the last frame", [&](auto& d, auto&) { put32(d, 120, last); }},
      {"end offset inside the last frame", [&](auto& d, auto&) { put32(d, 120, end - 1); }},
      {"data file shorter than its header", [](auto& d, auto&) { d.resize(100); }},
      {"data file cut inside the last frame", [&](auto& d, auto&) { d.resize(end - 10); }},
      // The message chain's ends against the count.
      {"last frame equal to the first", [&](auto& d, auto&) { put32(d, 108, first); }},
      {"first frame equal to the last", [&](auto& d, auto&) { put32(d, 104, last); }},
      {"chain with only a last frame", [](auto& d, auto&) { put32(d, 104, 0); }},
      {"messages without frames", [](auto& d, auto&) { put32(d, 104, 0); put32(d, 108, 0); }},
      {"frames without messages",
       [](auto& d, auto& i) { put32(d, 4, 0); put32(d, 8, 0); i.clear(); }},
      {"one message counted, two chained",
       [](auto& d, auto& i) { put32(d, 4, 1); put32(d, 8, 1); i.resize(12); }},
      {"count lowered below the index", [](auto& d, auto&) { put32(d, 4, 1); put32(d, 8, 1); }},
      // The last and the first frame.
      {"last frame beyond the end", [&](auto& d, auto&) { put32(d, 108, end); }},
      {"last frame at the free frame", [&](auto& d, auto&) { put32(d, 108, free); }},
      {"last frame without its id", [&](auto& d, auto&) { put32(d, last, 0x12345678); }},
      {"last frame with a next frame", [&](auto& d, auto&) { put32(d, last + 4, first); }},
      {"last frame linked to itself", [&](auto& d, auto&) { put32(d, last + 4, last); }},
      {"last frame without a previous one", [&](auto& d, auto&) { put32(d, last + 8, 0); }},
      {"last frame its own previous", [&](auto& d, auto&) { put32(d, last + 8, last); }},
      {"last frame marked free", [&](auto& d, auto&) { put16(d, last + 24, 1); }},
      {"last message longer than its frame",
       [&](auto& d, auto&) { put32(d, last + 16, le32(d, last + 12) + 1); }},
      {"first frame without its id", [&](auto& d, auto&) { put32(d, first, 0); }},
      {"first frame with a previous one", [&](auto& d, auto&) { put32(d, first + 8, last); }},
      // The free chain's ends.
      {"free chain with only a first frame", [](auto& d, auto&) { put32(d, 116, 0); }},
      {"free frame beyond the end", [&](auto& d, auto&) { put32(d, 112, end); put32(d, 116, end); }},
      {"free frame without its id", [&](auto& d, auto&) { put32(d, free, 0); }},
      {"free chain end not a free frame", [&](auto& d, auto&) { put16(d, free + 24, 0); }},
      {"free chain end at a message", [&](auto& d, auto&) { put32(d, 112, last); put32(d, 116, last); }},
      {"free frame with a previous one", [&](auto& d, auto&) { put32(d, free + 8, first); }},
      // The index against the count and the chain.
      {"message count below the index", [&](auto&, auto& i) { i += indexRecord(last, 16); }},
      {"two records beyond the count",
       [&](auto&, auto& i) { i += indexRecord(first, 15) + indexRecord(last, 16); }},
      {"index shorter than the count", [](auto&, auto& i) { i.resize(12); }},
      {"index cut inside a counted record", [](auto&, auto& i) { i.resize(20); }},
      {"first record not at the first frame", [&](auto&, auto& i) { put32(i, 0, last); }},
      {"last record not at the last frame", [&](auto&, auto& i) { put32(i, 12, first); }},
  };
  // Writes the damaged files, then checks that the base is refused by a check, when opened, and
  // when it went bad while it was open (every post checks it again), and left byte for byte as
  // it was.
  auto expectRefused = [&](const std::string& good, const std::string& goodIndex,
                           const std::string& data, const std::string& index) {
    writeFile(dir / "bad.sqd", data);
    writeFile(dir / "bad.sqi", index);
    EXPECT_EQ(msgCheckArea(dir / "bad", MsgAreaTypeSquish), -1);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::CorruptedFile));
    EXPECT_EQ(msgOpenArea(dir / "bad", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::CorruptedFile));
    EXPECT_EQ(readFile(dir / "bad.sqd"), data);
    EXPECT_EQ(readFile(dir / "bad.sqi"), index);

    writeFile(dir / "late.sqd", good);
    writeFile(dir / "late.sqi", goodIndex);
    EXPECT_EQ(msgCheckArea(dir / "late", MsgAreaTypeSquish), 0);
    MsgAreaHandle area = msgOpenArea(dir / "late", MsgAreaOpenExisting, MsgAreaTypeSquish);
    ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
    writeFile(dir / "late.sqd", data);
    writeFile(dir / "late.sqi", index);
    EXPECT_NE(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
    EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::CorruptedFile));
    EXPECT_EQ(readFile(dir / "late.sqd"), data);
    EXPECT_EQ(readFile(dir / "late.sqi"), index);
    ASSERT_EQ(msgCloseArea(area), 0);
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::string data = foreign.data;
    std::string index = foreign.index;
    damage.apply(data, index);
    expectRefused(foreign.data, foreign.index, data, index);
  }

  // A record between the first and the last pointing outside the used data.
  MsgAreaHandle area = msgOpenArea(dir / "three", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  const std::string three = readFile(dir / "three.sqd"), threeIndex = readFile(dir / "three.sqi");
  for (uint32_t frame : {le32(three, 120), 100u}) {
    SCOPED_TRACE(frame);
    std::string index = threeIndex;
    put32(index, 12, frame);
    expectRefused(three, threeIndex, three, index);
  }

  // A base with messages whose index is missing gets no new one.
  writeFile(dir / "noindex.sqd", foreign.data);
  EXPECT_EQ(msgOpenArea(dir / "noindex", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::CorruptedFile));
  EXPECT_FALSE(fs::exists(dir / "noindex.sqi"));
}

// What a kill leaves after each step of an append, built from the files before and after a
// real one. The next open takes the base up, the next post writes over the traces, and the
// message before stays as it was.
TEST_F(SquishDamageTest, AppendCutShortAtEachStepIsTakenUpByTheNextPost) {
  MessagePieces kept, cut, next;
  kept.body = "the message before\r";
  cut.body = "the post that was cut short\r";
  next.body = "the next post\r";
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), kept), 0);
  const std::string dataBefore = readFile(dir / "b.sqd"), indexBefore = readFile(dir / "b.sqi");
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), cut), 0);
  const std::string dataAfter = readFile(dir / "b.sqd"), indexAfter = readFile(dir / "b.sqi");
  ASSERT_EQ(msgCloseArea(area), 0);
  const uint32_t lastBefore = le32(dataBefore, 108), endBefore = le32(dataBefore, 120);

  // The frame and the link written, the header not yet.
  std::string linked = dataAfter;
  linked.replace(0, 256, dataBefore, 0, 256);
  // The frame written, nothing linked.
  std::string frameWritten = linked;
  put32(frameWritten, lastBefore + 4, 0);
  struct Trace {
    const char* what;
    std::string data;
    std::string index;
  };
  const Trace traces[] = {
      {"frame written beyond the end", frameWritten, indexBefore},
      {"index record written", frameWritten, indexAfter},
      {"index record written in part", frameWritten, indexAfter.substr(0, indexBefore.size() + 5)},
      {"last frame linked to the new one", linked, indexAfter},
  };
  for (const Trace& trace : traces) {
    SCOPED_TRACE(trace.what);
    TempDir scratch;
    writeFile(scratch / "b.sqd", trace.data);
    writeFile(scratch / "b.sqi", trace.index);
    area = msgOpenArea(scratch / "b", MsgAreaOpenExisting, MsgAreaTypeSquish);
    ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
    ASSERT_EQ(postInPieces(area.get(), sampleHeader(), next), 0) << msgApiErrorText(msgApiError());
    ASSERT_EQ(msgCloseArea(area), 0);
    std::string data = readFile(scratch / "b.sqd");
    EXPECT_EQ(data.substr(256, lastBefore + 4 - 256), dataBefore.substr(256, lastBefore + 4 - 256));
    EXPECT_EQ(data.substr(lastBefore + 8, endBefore - lastBefore - 8),
              dataBefore.substr(lastBefore + 8, endBefore - lastBefore - 8));
    SquishBaseContents base = readSquishBase(scratch / "b.sqd", scratch / "b.sqi");
    ASSERT_EQ(base.messages.size(), 2u);
    EXPECT_EQ(base.messages[0].text, kept.text());
    EXPECT_EQ(base.messages[1].text, next.text());
    EXPECT_EQ(base.messages[1].offset, endBefore);
    ASSERT_EQ(base.index.size(), 2u);
    EXPECT_EQ(base.index[0].frame, lastBefore);
    EXPECT_EQ(base.index[1].frame, endBefore);
    EXPECT_EQ(base.index[1].uniqueId, 2u);
  }
}

// What a kill leaves at each step of creating a base. The next open removes the temporary files
// and ends with the base whole; nothing blocks it.
TEST_F(SquishDamageTest, BaseCreationCutShortIsTakenUpByTheNextOpen) {
  const std::string header = emptyBaseHeader();
  struct Leftover {
    const char* what;
    std::function<void(const fs::path& area)> make;
  };
  const Leftover leftovers[] = {
      {"temporary data file cut short",
       [&](const fs::path& p) { writeFile(p / ".zub-12345-1.tmp", header.substr(0, 100)); }},
      {"temporary pair whole",
       [&](const fs::path& p) {
         writeFile(p / ".zub-12345-1.tmp", header);
         writeFile(p / ".zub-12345-2.tmp", "");
       }},
      {"data file linked into place, no index yet",
       [&](const fs::path& p) {
         writeFile(p / "b.sqd", header);
         fs::create_hard_link(p / "b.sqd", p / ".zub-12345-1.tmp");
         writeFile(p / ".zub-12345-2.tmp", "");
       }},
      // What a writer of earlier versions, killed while creating the base, left.
      {"empty data file alone", [&](const fs::path& p) { writeFile(p / "b.sqd", ""); }},
      {"empty data file and index",
       [&](const fs::path& p) {
         writeFile(p / "b.sqd", "");
         writeFile(p / "b.sqi", "");
       }},
  };
  for (const Leftover& leftover : leftovers) {
    SCOPED_TRACE(leftover.what);
    TempDir scratch;
    leftover.make(scratch.path());
    MsgAreaHandle area = msgOpenArea(scratch / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
    ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
    ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
    ASSERT_EQ(msgCloseArea(area), 0);
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"b.sqd", "b.sqi"}));
    EXPECT_EQ(readSquishBase(scratch / "b.sqd", scratch / "b.sqi").messages.size(), 1u);
  }
}

TEST_F(SquishDamageTest, TemporaryFilesOfLiveWritersAndOtherFilesAreLeftAlone) {
  // A base being created by another process holds its record lock; a file being written by
  // another open file holds its flock lock.
  writeFile(dir / ".zub-12345-1.tmp", "a base being created");
  writeFile(dir / ".zub-12345-2.tmp", "a message being written");
  writeFile(dir / ".zub-notes.tmp", "not ours");
  writeFile(dir / "12345-3.tmp", "not ours");
  {
    LockHolder creator(dir / ".zub-12345-1.tmp");
    int writer = open((dir / ".zub-12345-2.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
    ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
    ASSERT_EQ(msgCloseArea(area), 0);
    close(writer);
  }
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{".zub-12345-1.tmp", ".zub-12345-2.tmp", ".zub-notes.tmp",
                                      "12345-3.tmp", "b.sqd", "b.sqi"}));
  // Once their writers are gone, the next open removes them.
  MsgAreaHandle area = msgOpenArea(dir / "b", MsgAreaOpenExisting, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{".zub-notes.tmp", "12345-3.tmp", "b.sqd", "b.sqi"}));
}

TEST_F(SquishDamageTest, LinkedBaseFilesAreFollowedOnlyWhenOwnedLikeTheirTarget) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links and files other owners needs root";
  constexpr uid_t kOther = 65534;
  struct Case {
    const char* what;
    uid_t dataLink;
    uid_t indexLink;
    uid_t files;
    bool followed;
  };
  const Case cases[] = {
      {"links owned like their targets", 0, 0, 0, true},
      {"links and targets of another user", kOther, kOther, kOther, true},
      {"data file link of another user", kOther, 0, 0, false},
      {"index link of another user", 0, kOther, 0, false},
      {"links to another user's base", 0, 0, kOther, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    fs::create_directories(scratch.path() / "store");
    MsgAreaHandle area =
        msgOpenArea(scratch / "store/b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
    ASSERT_EQ(msgCloseArea(area), 0);
    fs::create_directories(scratch.path() / "area");
    fs::create_symlink(scratch.path() / "store/b.sqd", scratch.path() / "area/b.sqd");
    fs::create_symlink(scratch.path() / "store/b.sqi", scratch.path() / "area/b.sqi");
    ASSERT_EQ(lchown((scratch / "area/b.sqd").c_str(), c.dataLink, c.dataLink), 0);
    ASSERT_EQ(lchown((scratch / "area/b.sqi").c_str(), c.indexLink, c.indexLink), 0);
    ASSERT_EQ(chown((scratch / "store/b.sqd").c_str(), c.files, c.files), 0);
    ASSERT_EQ(chown((scratch / "store/b.sqi").c_str(), c.files, c.files), 0);
    const std::string data = readFile(scratch / "store/b.sqd");
    const std::string index = readFile(scratch / "store/b.sqi");

    area = msgOpenArea(scratch / "area/b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
    if (c.followed) {
      ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
      ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
      ASSERT_EQ(msgCloseArea(area), 0);
      EXPECT_EQ(readSquishBase(scratch / "store/b.sqd", scratch / "store/b.sqi").messages.size(),
                2u);
      EXPECT_TRUE(fs::is_symlink(scratch.path() / "area/b.sqd"));
      EXPECT_TRUE(fs::is_symlink(scratch.path() / "area/b.sqi"));
    } else {
      EXPECT_EQ(area, nullptr);
      EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::AccessDenied));
      EXPECT_EQ(readFile(scratch / "store/b.sqd"), data);
      EXPECT_EQ(readFile(scratch / "store/b.sqi"), index);
    }
  }
}

TEST_F(SquishDamageTest, NothingIsCreatedThroughALink) {
  fs::create_directories(dir.path() / "area");
  fs::create_directories(dir.path() / "elsewhere");
  // A link where the data file would be created.
  fs::create_symlink(dir.path() / "elsewhere/a.sqd", dir.path() / "area/a.sqd");
  EXPECT_EQ(msgOpenArea(dir / "area/a", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::NotFound));
  // A link where the index of an empty base without one would be created.
  writeFile(dir / "area/c.sqd", emptyBaseHeader());
  fs::create_symlink(dir.path() / "elsewhere/c.sqi", dir.path() / "area/c.sqi");
  EXPECT_EQ(msgOpenArea(dir / "area/c", MsgAreaCreateWhenMissing, MsgAreaTypeSquish), nullptr);
  EXPECT_EQ(msgApiError(), uint16_t(MsgApiError::NotFound));
  // A dangling index link left without its data file is replaced by the new base's own index.
  fs::create_symlink(dir.path() / "elsewhere/b.sqi", dir.path() / "area/b.sqi");
  MsgAreaHandle area = msgOpenArea(dir / "area/b", MsgAreaCreateWhenMissing, MsgAreaTypeSquish);
  ASSERT_NE(area, nullptr) << msgApiErrorText(msgApiError());
  ASSERT_EQ(postInPieces(area.get(), sampleHeader(), MessagePieces()), 0);
  ASSERT_EQ(msgCloseArea(area), 0);
  EXPECT_FALSE(fs::is_symlink(dir.path() / "area/b.sqi"));
  EXPECT_EQ(readSquishBase(dir / "area/b.sqd", dir / "area/b.sqi").messages.size(), 1u);

  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  EXPECT_EQ(namesIn(dir.path() / "area"),
            (std::vector<std::string>{"a.sqd", "b.sqd", "b.sqi", "c.sqd", "c.sqi"}));
}

}  // namespace
}  // namespace zub::test
