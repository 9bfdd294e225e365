// Fuzz target: the magic files of a request list (OkFile), whose lines name a magic word, a file
// specification with wildcards and an optional password. The specifications are searched in a
// scratch directory "files" holding the files the input names.
//
// Input: the magic file, the separator line, the names of the files in "files", one a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "config/settings.h"
#include "fuzz_support.h"
#include "lists/request_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zub::fuzz::freshScratchDirectory();
  const std::vector<std::string_view> files =
      zub::fuzz::splitFiles(zub::fuzz::inputText(data, size), 2);
  zub::fuzz::writeScratchFile("magic.txt", files[0]);
  std::filesystem::create_directory("files");
  if (files.size() > 1) {
    std::string_view names = files[1];
    for (int count = 0; !names.empty() && count < 32; ++count) {
      const size_t end = std::min(names.find('\n'), names.size());
      const std::string name(names.substr(0, end));
      names.remove_prefix(std::min(end + 1, names.size()));
      if (name.empty() || name.size() > 200 || name.find('/') != std::string::npos ||
          name.find('\0') != std::string::npos || name == "." || name == "..") {
        continue;
      }
      zub::fuzz::writeScratchFile("files/" + name, name);
      std::filesystem::last_write_time(
          "files/" + name, std::filesystem::file_time_type(std::chrono::hours(count % 4)));
    }
  }
  zub::ListSection section;
  section.okFilePath = "ok.txt";
  section.magicFiles = {"magic.txt", "absent.txt"};
  section.okMode = static_cast<uint8_t>(size % 4);
  zub::createRequestList(section, "SYS\\")->publish(false);
  return 0;
}
