// End-to-end runs of zub over download directories into which an attacker uploaded, or in which
// the owner of the board's files planted links for a run as root. Every fixture is built by the
// test on a board written by mkboard, one table per kind of attack, and each run is checked for
// what a sysop cares about: no secret text in any output, no file of the sysop's erased, the run
// ended within a bound, the victim of a link unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/e2e_board.h"
#include "support/process.h"
#include "support/test_support.h"

namespace zub {
namespace {

namespace fs = std::filesystem;

constexpr const char* FakeNow = "2026-06-15 12:00:00";
// No run of these small boards takes more than a few seconds; one that hangs is killed here.
constexpr std::chrono::seconds RunBound{45};
// The text of every secret a link points to.
const std::string Secret = "SECRET-7f3a9c-private-key";
// The owner given to links and files that the board's user (not root) owns.
constexpr uid_t BoardUser = 4242;

// The parameter file, access classes and area data of a board under ${BOARD}/max, the class
// Normal, and the lists directory; the areas and files follow.
const std::string BoardHead = R"(board
  prmFile max/max.prm
  accessFile max/access.dat
  areaDataFile max/farea.dat
  systemPath ${BOARD}/max/
  accessFileName ${BOARD}/max/access
  areaFileName ${BOARD}/max/farea
class Normal 30
directory lists
)";

// The configuration of a board: the parameter file, the status log, the global statements
// `globals`, and a list section writing one list (with `listExtra` in the section).
std::string config(const std::string& globals, const std::string& listExtra = "") {
  return "textfile zub.cfg\nMaxPrm ${BOARD}/max/max\nStatusLog ${BOARD}/zub.log\n" + globals +
         "ListPriv Normal\nListAreas *\nAllFiles ${BOARD}/lists/all.txt\n" + listExtra +
         "end\n";
}

// An area `name` whose files are in files/<name>, dated from the directory.
std::string area(const std::string& name, const std::string& extra = "") {
  return "area " + name + "\n  acs Normal\n  description \"Area " + name +
         "\"\n  downloadPath ${BOARD}/files/" + name + "/\n  dates dir\n" + extra;
}

// The catalogue line written for an adopted `name` with `description`.
std::string adoptedLine(const std::string& name, const std::string& description) {
  return name + std::string(name.size() < 13 ? 13 - name.size() : 1, ' ') + description + "\r\n";
}

// `text` with its bytes below 32 and 127 as \xNN, for messages.
std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 32 || c == 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// True when `text` holds a control character other than the CR LF of a line end.
bool holdsStrayControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
    if (c < 32 || c == 127) return true;
  }
  return false;
}

// A board written by mkboard in a temporary directory, with a TMPDIR of its own for the runs
// and a place outside the board for the victims of links.
class Board {
 public:
  explicit Board(const std::string& description) : root_(dir_.path() / "board") {
    test::writeFile(dir_.path() / "board.txt", description);
    test::ProcessOptions options;
    options.environment = {{"TZ", "UTC"}};
    const test::ProcessResult made = test::runProcess(
        MKBOARD_BINARY, {(dir_.path() / "board.txt").string(), root_.string()}, options);
    EXPECT_EQ(made.exitCode, 0) << made.err;
  }

  const fs::path& root() const { return root_; }
  fs::path at(const std::string& relative) const { return root_ / relative; }
  // A path outside the board, beside it.
  fs::path outside(const std::string& relative) const { return dir_.path() / relative; }
  const fs::path& tmp() const { return tmp_.path(); }

  // Runs zub on the configuration `config` (relative to the board) in the board's directory, at
  // the fixed clock, with the board's TMPDIR, killed after RunBound.
  test::ProcessResult run(const std::string& config = "zub.cfg") const {
    test::ProcessOptions options = test::zubOptions(FakeNow, root_);
    options.environment.emplace_back("TMPDIR", tmp_.path().string());
    options.timeLimit = RunBound;
    const auto start = std::chrono::steady_clock::now();
    test::ProcessResult result =
        test::runProcess(ZUB_BINARY, {"-c" + (root_ / config).string()}, options);
    EXPECT_FALSE(result.timedOut) << "the run was still going after " << RunBound.count()
                                  << " s:\n"
                                  << result.out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, RunBound);
    return result;
  }

  // The bytes of every regular file of the board and of TMPDIR, by path.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const fs::path& top : {root_, tmp_.path()}) {
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
          all[entry.path().string()] = test::readFile(entry.path());
        }
      }
    }
    return all;
  }

  // Checks that `text` appears in no output of `run` and in no file of the board or TMPDIR.
  void expectNowhere(const std::string& text, const test::ProcessResult& run) const {
    EXPECT_EQ(run.out.find(text), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(text), std::string::npos) << run.err;
    for (const auto& [path, bytes] : files()) {
      EXPECT_EQ(bytes.find(text), std::string::npos) << shown(text) << " found in " << path;
    }
  }

  // Packs `members` (name and content) into the zip `archive` with zip's `options`; a member
  // whose content begins with "->" is a symbolic link to the rest, one ending in "/" a directory.
  void zip(const fs::path& archive, const std::map<std::string, std::string>& members,
           const std::vector<std::string>& zipOptions = {}) const {
    const fs::path staging = dir_.path() / "staging";
    fs::remove_all(staging);
    fs::create_directories(staging);
    std::vector<std::string> arguments{"-q", "-X", "-r", "--symlinks"};
    arguments.insert(arguments.end(), zipOptions.begin(), zipOptions.end());
    arguments.push_back(archive.string());
    for (const auto& [name, content] : members) {
      if (content.rfind("->", 0) == 0) {
        fs::create_symlink(content.substr(2), staging / name);
      } else if (name.back() == '/') {
        fs::create_directories(staging / name);
        test::writeFile(staging / name / "inner.txt", content);
      } else {
        test::writeFile(staging / name, content);
      }
      arguments.push_back(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
    }
    test::ProcessOptions options;
    options.workingDirectory = staging;
    const test::ProcessResult packed = test::runProcess("zip", arguments, options);
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    fs::remove_all(staging);
  }

 private:
  test::TempDir dir_;
  test::TempDir tmp_;
  fs::path root_;
};

// ---- Archives --------------------------------------------------------------------------------

// Uploads whose FILE_ID.DIZ is no regular file of reasonable size, or whose name is a pattern to
// unzip. Every one is adopted; none gives its description through a link, none holds the run,
// and an archive adopted after them all still gets its description.
TEST(HostileUploads, ArchivesGiveNoDescriptionThroughLinksAndStayWithinTheirLimits) {
  Board board(BoardHead + area("uploads") + R"(directory files/uploads
textfile compress.cfg
Archiver ZIP
  Ident 0,504b0304
  Extract unzip -o -qq -C %a %f
End
end
)" + config("CompressCfg ${BOARD}/compress.cfg\nAdopt *\n"));
  const fs::path uploads = board.at("files/uploads");
  const fs::path secret = board.outside("secret.key");
  test::writeFile(secret, Secret + "\n");
  const fs::path fifo = board.outside("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Somebody holds the FIFO open for writing and never writes: a reader would wait for ever.
  const int writer = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);

  const struct {
    std::string upload;
    std::map<std::string, std::string> members;
    std::vector<std::string> zipOptions;
    std::string description;  // in the catalogue
  } cases[] = {
      {"link-secret.zip", {{"FILE_ID.DIZ", "->" + secret.string()}}, {}, "(description missing)"},
      {"link-stdout.zip", {{"FILE_ID.DIZ", "->/proc/self/fd/1"}}, {}, "(description missing)"},
      {"link-fifo.zip", {{"FILE_ID.DIZ", "->" + fifo.string()}}, {}, "(description missing)"},
      {"link-zero.zip", {{"FILE_ID.DIZ", "->/dev/zero"}}, {}, "(description missing)"},
      {"link-root.zip", {{"FILE_ID.DIZ", "->/"}}, {}, "(description missing)"},
      {"directory.zip", {{"FILE_ID.DIZ/", "not a description"}}, {}, "(description missing)"},
      // 7 MB on a real board; 50 MB of zeros here, packed into some 50 KB.
      {"bomb.zip", {{"FILE_ID.DIZ", std::string(50 << 20, '\0')}}, {"-9"},
       "(description missing)"},
      {"a.zip", {{"FILE_ID.DIZ", "The real a.zip\r\n"}}, {}, "The real a.zip"},
      // unzip would read a.zip for this name.
      {"[a].zip", {{"FILE_ID.DIZ", "Bracketed\r\n"}}, {}, "Bracketed"},
      {"zz-last.zip", {{"FILE_ID.DIZ", "Extracted after all the others\r\n"}}, {},
       "Extracted after all the others"},
  };
  for (const auto& c : cases) board.zip(uploads / c.upload, c.members, c.zipOptions);
  // A scratch directory that a killed run left behind.
  const fs::path leftover = board.tmp() / "zub-scratch.KILLED";
  test::writeFile(leftover / "FILE_ID.DIZ", "left by a killed run");
  fs::permissions(leftover, fs::perms::owner_all, fs::perm_options::replace);
  const std::set<std::string> before = test::pathsBelow(board.root());

  const test::ProcessResult run = board.run();
  close(writer);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const std::string catalogue = test::readFile(uploads / "FILES.BBS");
  for (const auto& c : cases) {
    EXPECT_NE(catalogue.find(adoptedLine(c.upload, c.description)), std::string::npos)
        << c.upload << " in\n"
        << catalogue;
  }
  EXPECT_NE(run.out.find("Warning: " + (uploads / "bomb.zip").string() +
                         ": archiver reached the file-size limit of 1048576 bytes, no "
                         "description taken\n"),
            std::string::npos)
      << run.out;
  board.expectNowhere(Secret, run);
  EXPECT_EQ(test::readFile(secret), Secret + "\n");
  EXPECT_TRUE(fs::is_fifo(fifo));
  // Nothing was extracted into the board: only the run's outputs are new. The scratch
  // directory is gone, and so is the one the killed run left.
  std::set<std::string> expected = before;
  expected.insert(
      {"files/uploads/FILES.BBS", "zub.Dat", "zub.log", "lists/all.txt", "max/ZubRun.Lck"});
  EXPECT_EQ(test::pathsBelow(board.root()), expected);
  EXPECT_TRUE(fs::is_empty(board.tmp()));
}

// ---- Letter case -----------------------------------------------------------------------------

// Uploads that spell a name ZUB resolves without regard to letter case (the area's catalogue, a
// catalogued file) exactly, beside the sysop's file in another letter case. The area is listed,
// but nothing in it is erased, adopted or rewritten, and the sysop is told of the variants.
TEST(HostileUploads, NamesInSeveralLetterCasesStopAllMaintenanceOfTheirArea) {
  Board board(BoardHead + area("catname") + area("filename") +
              area("listname", "  filesBbsPath ${BOARD}/files/listname/ADOPT.LST\n") +
              area("control") + R"(
directory files/catname
file PRECIOUS.ZIP 100 2026-01-01
file OTHER.ZIP 200 2026-01-02
catalogue files/catname/files.bbs
PRECIOUS.ZIP  The sysop's file
OTHER.ZIP     Another file of the sysop's
end
textfile files/catname/FILES.BBS
- An upload posing as the catalogue: it names nothing
end

directory files/filename
file precious2.zip 300 2026-01-03
file PRECIOUS2.ZIP 10 2026-06-14
catalogue files/filename/FILES.BBS
PRECIOUS2.ZIP The sysop's file, on disk in lower case since the board left DOS
GONE.ZIP      Missing: a RemMis run would drop this line
end

directory files/listname
file KEPT.ZIP 400 2026-01-04
catalogue files/listname/ADOPT.LST
KEPT.ZIP      Listed in a catalogue not called FILES.BBS
end
textfile files/listname/adopt.lst
- An upload posing as the catalogue
end

directory files/control
file KEEP.ZIP 500 2026-01-05
file JUNK.ZIP 50 2026-06-14
catalogue files/control/FILES.BBS
KEEP.ZIP      Kept
end
)" + config("KillOrphans *\nRemMis *\nAdopt *\n"));
  const struct {
    std::string area;
    std::vector<std::string> sysopFiles;  // must all be there after the run, unchanged
    std::string warning;                  // what the sysop is told; empty: nothing
  } cases[] = {
      {"catname",
       {"files/catname/PRECIOUS.ZIP", "files/catname/OTHER.ZIP", "files/catname/files.bbs",
        "files/catname/FILES.BBS"},
       board.at("files/catname/FILES.BBS").string() +
           " exists in more than one letter case (FILES.BBS files.bbs)"},
      {"filename",
       {"files/filename/precious2.zip", "files/filename/PRECIOUS2.ZIP",
        "files/filename/FILES.BBS"},
       board.at("files/filename/PRECIOUS2.ZIP").string() +
           " exists in more than one letter case (PRECIOUS2.ZIP precious2.zip)"},
      {"listname",
       {"files/listname/KEPT.ZIP", "files/listname/ADOPT.LST", "files/listname/adopt.lst"},
       board.at("files/listname/ADOPT.LST").string() +
           " exists in more than one letter case (ADOPT.LST adopt.lst)"},
      {"control", {"files/control/KEEP.ZIP", "files/control/FILES.BBS"}, ""},
  };
  std::map<std::string, std::string> before;
  for (const auto& c : cases) {
    for (const std::string& file : c.sysopFiles) before[file] = test::readFile(board.at(file));
  }

  const test::ProcessResult run = board.run();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    for (const std::string& file : c.sysopFiles) {
      ASSERT_TRUE(fs::exists(board.at(file))) << file;
      EXPECT_EQ(test::readFile(board.at(file)), before[file]) << file;
    }
    if (!c.warning.empty()) {
      EXPECT_NE(run.out.find("Warning: " + c.warning +
                             ": nothing erased, adopted or rewritten in area " + c.area + "\n"),
                std::string::npos)
          << run.out;
    }
  }
  // Maintenance went on where nothing was ambiguous, and every area was listed.
  EXPECT_FALSE(fs::exists(board.at("files/control/JUNK.ZIP")));
  EXPECT_EQ(run.out.find("Erased " + board.at("files/catname").string()), std::string::npos);
  const std::string list = test::readFile(board.at("lists/all.txt"));
  EXPECT_NE(list.find("PRECIOUS2.ZIP"), std::string::npos) << list;
  EXPECT_NE(list.find("KEPT.ZIP"), std::string::npos) << list;
}

// ---- ZUB's own files -------------------------------------------------------------------------

// A board that keeps everything ZUB writes in one download directory: the area's catalogue under
// a name of its own (ADOPT.LST) with its file base, another area's catalogue, the lists and the
// request list, the status log, the configuration and its date store, a Squish message base, the
// master indexes and the busy semaphore, the echo-toss log. Two runs, one erasing orphans and
// one adopting them, touch none of them.
TEST(HostileUploads, FilesZubWritesAreNeverOrphans) {
  const std::string own = "${BOARD}/files/own/";
  Board board(R"(board
  prmFile max/max.prm
  accessFile max/access.dat
  areaDataFile max/farea.dat
  systemPath ${BOARD}/files/own/
  accessFileName ${BOARD}/max/access
  areaFileName ${BOARD}/max/farea
class Normal 30
)" + area("own", "  filesBbsPath " + own + "ADOPT.LST\n") +
              area("other", "  filesBbsPath " + own + "OTHER.LST\n") + R"(
directory files/own
file OLD.ZIP 100 2026-01-01
file JUNK.ZIP 10 2026-06-14
catalogue files/own/ADOPT.LST
OLD.ZIP       The sysop's file
end
directory files/other
file THERE.ZIP 100 2026-01-01
catalogue files/own/OTHER.LST
THERE.ZIP     Catalogued in the other area's directory
end
)");
  const auto writeConfig = [&](const std::string& maintenance) {
    std::string text = "MaxPrm ${BOARD}/max/max\nStatusLog " + own +
                       "zub.log\nFBCompile\nAdoptAnnounce\nEchoTossLog " + own +
                       "echotoss.log\n" + maintenance + "ListPriv Normal\nListAreas *\nAllFiles " +
                       own + "all.txt\nNewFiles " + own + "new.txt\nOkFile " + own +
                       "ok.txt\nHtmlFiles " + own + "\nNewFilesFeed " + own +
                       "new.atom\nFromNode 2:5020/9999\nAreaTag FILES.ANN " + own +
                       "ann -$\nAnnounce *\n";
    size_t at;
    while ((at = text.find("${BOARD}")) != std::string::npos) {
      text.replace(at, 8, board.root().string());
    }
    test::writeFile(board.at("files/own/zub.cfg"), text);
  };
  const std::vector<std::string> ownFiles = {
      "ADOPT.LST", "ADOPT.DAT", "ADOPT.DMP", "ADOPT.IDX", "OTHER.LST", "OTHER.DAT",
      "OTHER.DMP", "OTHER.IDX", "all.txt",   "new.txt",   "ok.txt",    "zub.log",
      "zub.cfg",   "zub.Dat",   "ann.sqd",   "ann.sqi",   "MaxFiles.Idx", "UniFiles.Idx",
      "echotoss.log", "index.html", "new.atom"};

  writeConfig("KillOrphans *\n");
  test::ProcessResult run = board.run("files/own/zub.cfg");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_FALSE(fs::exists(board.at("files/own/JUNK.ZIP"))) << run.out;
  EXPECT_EQ(run.out.find("Error"), std::string::npos) << run.out;

  // A second run finds them all, and the file base of the first, in place; this one adopts.
  writeConfig("Adopt *\n");
  test::writeFile(board.at("files/own/NEW.ZIP"), "an upload");
  // The new date store of a run killed before it took the old one's place.
  test::writeFile(board.at("files/own/zub.Da$"), "left by a killed run");
  run = board.run("files/own/zub.cfg");
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const std::string catalogue = test::readFile(board.at("files/own/ADOPT.LST"));
  EXPECT_NE(catalogue.find("NEW.ZIP"), std::string::npos) << catalogue;
  for (const std::string& name : ownFiles) {
    SCOPED_TRACE(name);
    // The Squish base is written in lower case; the others as configured.
    EXPECT_TRUE(fs::exists(board.at("files/own/" + name)));
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string catalogued = catalogue;
    std::transform(catalogued.begin(), catalogued.end(), catalogued.begin(), ::toupper);
    EXPECT_EQ(catalogued.find(upper), std::string::npos) << catalogue;
  }
  EXPECT_EQ(run.out.find("Erased"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Adopted zub.Da$"), std::string::npos) << run.out;
  // The area pages and search files, whatever their names, are the web outputs' own too.
  int webFiles = 0;
  for (const auto& entry : fs::directory_iterator(board.at("files/own"))) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("a-") && !name.starts_with("search-")) continue;
    ++webFiles;
    EXPECT_EQ(catalogue.find(name), std::string::npos) << name << " in\n" << catalogue;
  }
  EXPECT_GE(webFiles, 3) << "the pages of both areas and a search file";
  EXPECT_TRUE(fs::exists(board.at("files/own/OLD.ZIP")));
  EXPECT_TRUE(fs::exists(board.at("files/other/THERE.ZIP")));
}

// ---- Damaged catalogues ----------------------------------------------------------------------

// Catalogues whose text as read is not all they hold: a Ctrl-Z inside a description with lines
// after it, lines ended by a CR alone. They are listed as read, but no file of theirs is erased,
// no line removed and nothing appended, until the sysop repairs them.
TEST(HostileUploads, DamagedCataloguesGetNoDeletingUpkeep) {
  Board board(BoardHead + area("ctrlz") + area("barecr") + R"(
directory files/ctrlz
file KEEP.ZIP 100 2026-01-01
file NOTE.ZIP 200 2026-01-02
file AFTER.ZIP 300 2026-01-03
file NEW.ZIP 10 2026-06-14
catalogue files/ctrlz/FILES.BBS escapes
GONE.ZIP      Missing, yet its line stays until the repair
KEEP.ZIP      Kept
NOTE.ZIP      An upload's description with a Ctrl-Z\x1a inside it
AFTER.ZIP     The sysop's file, catalogued after the Ctrl-Z
end

directory files/barecr
file KEEP.ZIP 100 2026-01-01
file JOINED.ZIP 200 2026-01-02
textfile files/barecr/FILES.BBS escapes
KEEP.ZIP      Kept, its line ends in a CR alone\x0dJOINED.ZIP    The sysop's file on the same line as read
end
)" + config("KillOrphans *\nRemMis *\nAdopt *\n"));
  const struct {
    std::string area;
    std::vector<std::string> files;  // every file of the area, all to stay
    int line;
    std::string damage;
  } cases[] = {
      {"ctrlz", {"KEEP.ZIP", "NOTE.ZIP", "AFTER.ZIP", "NEW.ZIP"}, 3, "text after Ctrl-Z"},
      {"barecr", {"KEEP.ZIP", "JOINED.ZIP"}, 1, "CR without line feed"},
  };
  std::map<std::string, std::string> catalogues;
  for (const auto& c : cases) {
    catalogues[c.area] = test::readFile(board.at("files/" + c.area + "/FILES.BBS"));
  }

  const test::ProcessResult run = board.run();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  for (const auto& c : cases) {
    SCOPED_TRACE(c.area);
    const fs::path catalogue = board.at("files/" + c.area + "/FILES.BBS");
    EXPECT_EQ(test::readFile(catalogue), catalogues[c.area]);
    for (const std::string& file : c.files) {
      EXPECT_TRUE(fs::exists(board.at("files/" + c.area + "/" + file))) << file;
    }
    EXPECT_NE(run.out.find("Warning: " + catalogue.string() + " line " + std::to_string(c.line) +
                           ": " + c.damage +
                           ": nothing erased, adopted or removed in area " + c.area +
                           " until it is repaired\n"),
              std::string::npos)
        << run.out;
  }
  EXPECT_EQ(run.out.find("Erased"), std::string::npos) << run.out;
  // Listed as read: the text ends at the Ctrl-Z, and the joined lines are one.
  const std::string list = test::readFile(board.at("lists/all.txt"));
  EXPECT_NE(list.find("An upload's description with a Ctrl-Z\r\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("AFTER.ZIP"), std::string::npos) << list;
  EXPECT_NE(list.find("Kept, its line ends in a CR aloneJOINED.ZIP"), std::string::npos) << list;
}

// ---- Planted links ---------------------------------------------------------------------------

// Where a link stands and what it points to, and what a run must leave of its target.
struct LinkCase {
  std::string area;
  std::string link;      // relative to the area's directory
  uid_t linkOwner;       // who planted (or placed) it
  uid_t targetOwner;     // whose file it points to
  std::string target;    // the target's content before the run
  std::string expected;  // and after it
  std::string report;    // a line the run prints, after the board's path; empty: none asked for
};

// A board of one area per case, each dated from its directory, with an orphan to adopt and,
// unless the link stands in the catalogue's place, a catalogue line of a missing file to drop.
std::string linkBoard(const std::vector<LinkCase>& cases, const std::string& maintenance) {
  std::string areas;
  std::string directories;
  for (const LinkCase& c : cases) {
    areas += area(c.area);
    directories += "directory files/" + c.area + "\nfile KEEP.ZIP 100 2026-01-01\n" +
                   "file UPLOAD.ZIP 10 2026-06-14\n";
    if (c.link != "FILES.BBS") {
      directories += "catalogue files/" + c.area + "/FILES.BBS\nKEEP.ZIP      Kept\n" +
                     "GONE.ZIP      Missing\nend\n";
    }
  }
  return BoardHead + areas + directories + config(maintenance);
}

// Runs a board of `cases` with `maintenance`, each link pointing to a file of its own outside
// the board, and checks what became of every target. With `secret` no output may show what the
// targets held.
void expectLinksNotWrittenThrough(const std::vector<LinkCase>& cases,
                                  const std::string& maintenance, bool secret) {
  Board board(linkBoard(cases, maintenance));
  std::map<std::string, fs::path> targets;
  for (const LinkCase& c : cases) {
    const fs::path target = board.outside("target-" + c.area);
    test::writeFile(target, c.target);
    ASSERT_EQ(chown(target.c_str(), c.targetOwner, static_cast<gid_t>(-1)), 0);
    const fs::path link = board.at("files/" + c.area + "/" + c.link);
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
    targets[c.area] = target;
  }

  const test::ProcessResult run = board.run();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.area + "/" + c.link);
    EXPECT_EQ(test::readFile(targets.at(c.area)), c.expected);
    if (!c.report.empty()) {
      EXPECT_NE(run.out.find(board.root().string() + c.report + "\n"), std::string::npos)
          << run.out;
    }
    EXPECT_TRUE(fs::exists(board.at("files/" + c.area + "/KEEP.ZIP")));
  }
  if (secret) board.expectNowhere(Secret, run);
}

TEST(HostileUploads, PlantedLinksAreReplacedOrRefusedNeverWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "planting links owned by another user needs root";
  const std::string target = Secret + "\r\n";
  expectLinksNotWrittenThrough(
      {
          // The rewrite file of a RemMis run: replaced, its target untouched.
          {"rewrite", "FILES$$0", BoardUser, 0, target, target, ""},
          // The catalogue, planted by the board's user to a file of root's: neither read (its
          // text would be listed, and copied by a rewrite) nor appended to.
          {"planted", "FILES.BBS", BoardUser, 0, target, target,
           "/files/planted/FILES.BBS is a symbolic link whose owner does not own its target: "
           "not read"},
      },
      "RemMis *\nAdopt *\n", true);
  // The sysop's own link to a catalogue kept elsewhere is read, appended to and rewritten where
  // it leads, as always.
  expectLinksNotWrittenThrough(
      {{"placed", "FILES.BBS", BoardUser, BoardUser,
        "KEEP.ZIP      Kept\r\nGONE.ZIP      Missing\r\n",
        "KEEP.ZIP      Kept\r\nUPLOAD.ZIP   (description missing)\r\n", ""}},
      "RemMis *\nAdopt *\n", false);
}

// The lists and the status log, where the board's user could plant links to root's files: a list
// replaces such a link and leaves its target alone, and the log refuses to append through it.
TEST(HostileUploads, PlantedLinksAtTheListsAndTheLogAreNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "planting links owned by another user needs root";
  Board board(BoardHead + area("files") +
              "directory files/files\nfile A.ZIP 100 2026-01-01\n"
              "catalogue files/files/FILES.BBS\nA.ZIP         Listed\nend\n" +
              config(""));
  const auto plant = [&](const std::string& at, const std::string& victim) {
    const fs::path target = board.outside(victim);
    test::writeFile(target, Secret + "\r\n");
    const fs::path link = board.at(at);
    fs::create_symlink(target, link);
    EXPECT_EQ(lchown(link.c_str(), BoardUser, static_cast<gid_t>(-1)), 0);
    return target;
  };

  const fs::path listVictim = plant("lists/all.txt", "list-victim");
  test::ProcessResult run = board.run();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(test::readFile(listVictim), Secret + "\r\n");
  EXPECT_FALSE(fs::is_symlink(board.at("lists/all.txt")));
  EXPECT_NE(test::readFile(board.at("lists/all.txt")).find("A.ZIP"), std::string::npos);

  fs::remove(board.at("zub.log"));
  const fs::path logVictim = plant("zub.log", "log-victim");
  run = board.run();
  EXPECT_EQ(run.exitCode, 254) << run.out;
  EXPECT_EQ(test::readFile(logVictim), Secret + "\r\n");
  EXPECT_TRUE(fs::is_symlink(board.at("zub.log")));
}

// Uploads that are links: one planted by the board's user to an archive of root's is listed, but
// no archiver reads what it points to; one the sysop placed to his own archive is unpacked.
TEST(HostileUploads, APlantedLinkIsNotUnpacked) {
  if (geteuid() != 0) GTEST_SKIP() << "planting links owned by another user needs root";
  Board board(BoardHead + area("uploads") + R"(directory files/uploads
textfile compress.cfg
Archiver ZIP
  Ident 0,504b0304
  Extract unzip -o -qq -C %a %f
End
end
)" + config("CompressCfg ${BOARD}/compress.cfg\nAdopt *\n"));
  const struct {
    std::string link;
    uid_t targetOwner;
    std::string diz;
    std::string description;
  } cases[] = {
      {"PLANTED.ZIP", 0, Secret + "\r\n", "(description missing)"},
      {"PLACED.ZIP", BoardUser, "Placed by the sysop\r\n", "Placed by the sysop"},
  };
  for (const auto& c : cases) {
    const fs::path target = board.outside(c.link);
    board.zip(target, {{"FILE_ID.DIZ", c.diz}});
    ASSERT_EQ(chown(target.c_str(), c.targetOwner, static_cast<gid_t>(-1)), 0);
    const fs::path link = board.at("files/uploads/" + c.link);
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), BoardUser, static_cast<gid_t>(-1)), 0);
  }

  const test::ProcessResult run = board.run();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const std::string catalogue = test::readFile(board.at("files/uploads/FILES.BBS"));
  for (const auto& c : cases) {
    EXPECT_NE(catalogue.find(adoptedLine(c.link, c.description)), std::string::npos)
        << c.link << " in\n"
        << catalogue;
  }
  board.expectNowhere(Secret, run);
}

// The file base is written beside its files and renamed into place: a link planted where one of
// them is gets replaced, and what it points to stays as it was.
TEST(HostileUploads, PlantedLinksAtTheFileBaseAreNotWrittenThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "planting links owned by another user needs root";
  const std::string target = Secret + "\r\n";
  expectLinksNotWrittenThrough(
      {
          {"dat", "FILES.DAT", BoardUser, 0, target, target, ""},
          {"dmp", "FILES.DMP", BoardUser, 0, target, target, ""},
          {"idx", "FILES.IDX", BoardUser, 0, target, target, ""},
      },
      "FBCompile\n", true);
}

// ---- Names no list can carry -----------------------------------------------------------------

// Uploads whose names hold a line feed, an escape sequence, DOS separators, or more characters
// than a catalogue line holds. In an area that erases orphans each goes, by its exact name and
// nothing else; in an area that adopts them, or one without upkeep, none is catalogued or
// listed, and each is reported once; no request list takes a line of an upload's choosing.
TEST(HostileUploads, NamesNoListCanCarryAreErasedOrReportedNeverWritten) {
  Board board(BoardHead + area("kill") + area("adopt") + area("kept") + R"(
directory files/kept
catalogue files/kept/FILES.BBS
end
directory files/kill
file KEEP.ZIP 100 2026-01-01
catalogue files/kill/FILES.BBS
KEEP.ZIP      Kept
end
directory files/adopt
file OLD.ZIP 100 2026-06-01
catalogue files/adopt/FILES.BBS escapes
OLD.ZIP       The sysop's newest file
BOARD\x1b[1m.ZIP A line the board wrote for an upload
end
directory outside
file VICTIM.ZIP 100 2026-01-01
textfile magic.txt
NEWEST ${BOARD}/files/adopt/*.ZIP
end
)" + config("KillOrphans kill\nAdopt adopt\n",
                               "OkFile ${BOARD}/lists/ok.txt\nMagicFile ${BOARD}/magic.txt\n"));
  // The first two are newer than anything of the sysop's, so that a magic name would pick
  // them: a request line of the upload's choosing, or a DOS path out of the area.
  const std::vector<std::string> names = {
      "Z\n@EVIL C:\\SECRET\\KEY.ZIP",
      "x\\..\\..\\outside\\VICTIM.ZIP",
      "ESC\x1b[2J.ZIP",
      std::string(200, 'L') + ".ZIP",
  };
  for (const char* area : {"kill", "adopt", "kept"}) {
    for (size_t i = 0; i < names.size(); ++i) {
      const fs::path upload = board.at("files/" + std::string(area) + "/" + names[i]);
      test::writeFile(upload, "an upload");
      if (i >= 2) {
        fs::last_write_time(upload, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
      }
    }
  }

  const test::ProcessResult run = board.run();
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  for (const std::string& name : names) {
    SCOPED_TRACE(shown(name));
    std::string caret;
    for (char c : name) {
      if (static_cast<unsigned char>(c) < 32) {
        caret += '^';
        caret += static_cast<char>(c ^ 0x40);
      } else {
        caret += c;
      }
    }
    EXPECT_FALSE(fs::exists(board.at("files/kill/" + name)));
    EXPECT_NE(run.out.find("Erased " + board.at("files/kill/").string() + caret + "\n"),
              std::string::npos)
        << run.out;
    // Where nothing erases them (an area that adopts, one without upkeep), each is reported
    // once.
    for (const char* area : {"adopt", "kept"}) {
      const std::string directory = board.at("files/" + std::string(area) + "/").string();
      EXPECT_TRUE(fs::exists(directory + name));
      const std::string report = "Warning: " + directory + caret + " cannot be catalogued\n";
      const size_t first = run.out.find(report);
      EXPECT_NE(first, std::string::npos) << run.out;
      EXPECT_EQ(run.out.find(report, first + 1), std::string::npos) << run.out;
    }
  }
  EXPECT_TRUE(fs::exists(board.at("outside/VICTIM.ZIP")));
  EXPECT_TRUE(fs::exists(board.at("files/kill/KEEP.ZIP")));
  EXPECT_NE(run.out.find("Warning: " + board.at("files/adopt/FILES.BBS").string() +
                         " names BOARD^[[1m.ZIP: not listed, the name holds a control character\n"),
            std::string::npos)
      << run.out;

  // The request list names the sysop's file; no list, catalogue or log carries a control
  // character.
  const std::string ok = test::readFile(board.at("lists/ok.txt"));
  EXPECT_NE(ok.find("@NEWEST " + board.at("files/adopt/OLD.ZIP").string() + "\r\n"),
            std::string::npos)
      << ok;
  EXPECT_EQ(ok.find("@EVIL"), std::string::npos) << ok;
  for (const char* file : {"lists/ok.txt", "lists/all.txt", "zub.log", "files/kill/FILES.BBS"}) {
    EXPECT_FALSE(holdsStrayControl(test::readFile(board.at(file)))) << file;
  }
  const std::string catalogue = test::readFile(board.at("files/adopt/FILES.BBS"));
  EXPECT_EQ(catalogue,
            "OLD.ZIP       The sysop's newest file\r\n"
            "BOARD\x1b[1m.ZIP A line the board wrote for an upload\r\n");
}

}  // namespace
}  // namespace zub
