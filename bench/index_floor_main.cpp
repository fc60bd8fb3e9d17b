// The index floor as a whole program, to compare with the patcher's process.
#include "floors.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return floor_index_load(argv[1]) == 0 ? 1 : 0;
}
