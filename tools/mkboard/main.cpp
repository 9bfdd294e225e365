// mkboard: writes a complete test board from a text description.
//   mkboard <description file> <output directory>
// Exit codes: 0 written; 1 fault in the description; 2 usage; 3 the board could not be written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board_encoder.h"
#include "board_writer.h"
#include "description_parser.h"

namespace {

enum ExitCode { Written = 0, DescriptionFault = 1, Usage = 2, WriteFault = 3 };

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkboard <description file> <output directory>\n");
    return Usage;
  }
  const std::string descriptionName = argv[1];
  std::ifstream input(descriptionName, std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "mkboard: cannot read %s\n", descriptionName.c_str());
    return DescriptionFault;
  }
  std::ostringstream text;
  text << input.rdbuf();

  std::error_code error;
  std::filesystem::path output = std::filesystem::absolute(argv[2], error).lexically_normal();
  if (error) {
    std::fprintf(stderr, "mkboard: bad output directory %s\n", argv[2]);
    return Usage;
  }
  std::string boardDirectory = output.string();
  while (boardDirectory.size() > 1 && boardDirectory.back() == '/') boardDirectory.pop_back();

  try {
    mkboard::Board board = mkboard::parseDescription(text.str(), boardDirectory);
    mkboard::writeBoard(board, output);
  } catch (const mkboard::DescriptionError& fault) {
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
