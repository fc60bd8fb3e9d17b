// Writes a small archive and its 32 PNG sources into the folder named on the
// command line, for trying the patcher by hand.
#include <cstdio>

#include "support/sample_folder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample-folder FOLDER\n");
    return 2;
  }
  write_sample_folder(argv[1], "");
  std::printf("sample archive and sources written to %s\n", argv[1]);
  return 0;
}
