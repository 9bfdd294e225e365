// mkboard: writes a complete test board from a text description, or a large synthetic one.
//   mkboard <description file> <output directory>
//   mkboard --synthetic <output directory> [name=value ...]
// Exit codes: 0 written; 1 fault in the description; 2 usage; 3 the board could not be written.
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "board_encoder.h"
#include "board_writer.h"
#include "description_parser.h"
#include "synthetic_board.h"

namespace {

enum ExitCode { Written = 0, DescriptionFault = 1, Usage = 2, WriteFault = 3 };

// The absolute form of `directory`, without trailing slashes; "" when it cannot be formed.
std::string boardDirectoryOf(const char* directory) {
  // The error_code overload reports a failure instead of throwing, and the caller treats the empty
  // result as a usage fault.
  std::error_code error;
  std::filesystem::path output = std::filesystem::absolute(directory, error).lexically_normal();
  if (error) return {};
  // Trailing slashes are stripped, but a lone "/" is kept, so BoardPaths appends exactly one:
  // "/work/out/" becomes "/work/out", and board paths then read "/work/out/MAX/".
  std::string text = output.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The synthetic mode: `arguments` are the output directory and the name=value settings.
int writeSyntheticBoard(int count, char** arguments) {
  // `count` is argc - 2, so with no directory argument the empty string takes the usage path, just
  // like a directory that cannot be made absolute.
  const std::string boardDirectory = count >= 1 ? boardDirectoryOf(arguments[0]) : std::string();
  if (boardDirectory.empty()) {
    std::fprintf(stderr, "usage: mkboard --synthetic <output directory> [name=value ...]\n");
    return Usage;
  }
  try {
    // Every word after the directory is a setting; the current time is only the default for `now`,
    // which a now= word overrides.
    const mkboard::SyntheticSettings settings = mkboard::parseSyntheticSettings(
        std::vector<std::string>(arguments + 1, arguments + count), std::time(nullptr));
    mkboard::writeBoard(mkboard::makeSyntheticBoard(settings, boardDirectory), boardDirectory);
  } catch (const mkboard::SettingError& fault) {
    std::fprintf(stderr, "mkboard: %s\n", fault.what());
    // Bad settings and encoding faults share exit code 1 with description faults; only a write
    // failure gives 3.
    return DescriptionFault;
  } catch (const mkboard::EncodeError& fault) {
    std::fprintf(stderr, "mkboard: synthetic board: %s\n", fault.what());
    return DescriptionFault;
  } catch (const mkboard::WriteError& fault) {
    std::fprintf(stderr, "mkboard: %s\n", fault.what());
    return WriteFault;
  }
  return Written;
}

}  // namespace

int main(int argc, char** argv) {
  // The synthetic mode is recognised before the argument count is checked, since it takes any
  // number of settings.
  if (argc >= 2 && std::string_view(argv[1]) == "--synthetic") {
    return writeSyntheticBoard(argc - 2, argv + 2);
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: mkboard <description file> <output directory>\n"
                 "       mkboard --synthetic <output directory> [name=value ...]\n");
    return Usage;
  }
  const std::string descriptionName = argv[1];
  // Binary mode passes line endings to the parser unchanged.
  std::ifstream input(descriptionName, std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "mkboard: cannot read %s\n", descriptionName.c_str());
    return DescriptionFault;
  }
  std::ostringstream text;
  text << input.rdbuf();

  std::error_code error;
  // The same normalisation as boardDirectoryOf, but a failure here is reported with the directory
  // named.
  std::filesystem::path output = std::filesystem::absolute(argv[2], error).lexically_normal();
  if (error) {
    std::fprintf(stderr, "mkboard: bad output directory %s\n", argv[2]);
    return Usage;
  }
  std::string boardDirectory = output.string();
  while (boardDirectory.size() > 1 && boardDirectory.back() == '/') boardDirectory.pop_back();

  try {
    // The stripped form replaces "${BOARD}" in the text, while the writer receives the normalised
    // path itself.
    mkboard::Board board = mkboard::parseDescription(text.str(), boardDirectory);
    mkboard::writeBoard(board, output);
  } catch (const mkboard::DescriptionError& fault) {
    // DescriptionError carries the line, giving messages such as "board.txt:12: ...".
    std::fprintf(stderr, "mkboard: %s:%d: %s\n", descriptionName.c_str(), fault.line(),
                 fault.what());
    return DescriptionFault;
  } catch (const mkboard::EncodeError& fault) {
    std::fprintf(stderr, "mkboard: %s: %s\n", descriptionName.c_str(), fault.what());
    return DescriptionFault;
  } catch (const mkboard::WriteError& fault) {
    std::fprintf(stderr, "mkboard: %s\n", fault.what());
    return WriteFault;
  }
  return Written;
}
