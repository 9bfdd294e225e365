/*
 * File and process helpers for the tests. TempDir makes a uniquely named directory and removes it
 * when it goes out of scope. writeFile and readFile move bytes unchanged and report failures to
 * gtest instead of throwing. FileSizeLimit lowers the process's file size limit for its own
 * lifetime and restores it afterwards. trueForAnotherUser runs a check in a child process as
 * OtherUser.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace zub::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zubtest.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the directory's real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make files read-only; give the owner write permission back so everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every "\n" gains a "\r" before it: "a\nb" becomes "a\r\nb", and "a\r\n" becomes "a\r\r\n".
std::string withCrLf(std::string_view text) {
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_);
  // While SIGXFSZ is ignored, a write past the limit fails with EFBIG instead of killing the test
  // process.
  previous_ = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved_;
  // Only the soft limit changes; a value above the hard limit makes setrlimit fail, and the EXPECT
  // reports it.
  limit.rlim_cur = bytes;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_);
  signal(SIGXFSZ, previous_);
}

bool trueForAnotherUser(const std::function<bool()>& check) {
  const pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because after the user ID is changed the process no longer has
    // permission to change groups.
    if (setresgid(OtherUser, OtherUser, OtherUser) != 0 ||
        setresuid(OtherUser, OtherUser, OtherUser) != 0) {
      _exit(2);
    }
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  // Exit code 1 means the check was false and 2 means the IDs could not be switched. Both, and a
  // failed fork, give false.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace zub::test
