// lumotool FILE: prints the trace text of FILE after one header line (a line
// that no trace reader takes for data). Our traces are text already, so the
// text is the file itself.
//
// Exit status 0; 1 with a message on standard error for a bad command line or
// a file that cannot be read.
#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lumotool FILE" << std::endl;
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::error_code error;
  if (!in || std::filesystem::is_directory(argv[1], error)) {
    std::cerr << "lumotool: cannot read the trace file " << argv[1] << std::endl;
    return 1;
  }
  std::cout << "# lumotool: trace text of " << argv[1] << '\n';
  char block[65536];
  while (in.read(block, sizeof block) || in.gcount() > 0)
    std::cout.write(block, in.gcount());
  if (in.bad()) {
    std::cerr << "lumotool: cannot read the trace file " << argv[1] << std::endl;
    return 1;
  }
  std::cout.flush();
  return std::cout ? 0 : 1;
}
