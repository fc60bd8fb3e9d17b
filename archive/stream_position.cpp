#include "archive/stream_position.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
static bool regular_size_of(int fd, uint64_t* size) {
  struct _stat64 status;
  if (_fstat64(fd, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}
static int seek_64(FILE* stream, int64_t position, int whence) {
  return _fseeki64(stream, position, whence);
}
static int64_t tell_64(FILE* stream) { return _ftelli64(stream); }
#else
#include <sys/types.h>
static_assert(sizeof(off_t) >= 8, "archives need 64-bit file offsets");
static bool regular_size_of(int fd, uint64_t* size) {
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  *size = static_cast<uint64_t>(status.st_size);
  return true;
}
static int seek_64(FILE* stream, int64_t position, int whence) {
  return fseeko(stream, static_cast<off_t>(position), whence);
}
static int64_t tell_64(FILE* stream) { return ftello(stream); }
#endif

bool seek_to(FILE* stream, uint64_t position) {
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return seek_64(stream, static_cast<int64_t>(position), SEEK_SET) == 0;
}

bool stream_size(FILE* stream, uint64_t* size) {
  if (seek_64(stream, 0, SEEK_END) != 0) return false;
  int64_t end = tell_64(stream);
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

bool regular_file_size(FILE* stream, uint64_t* size) {
  return regular_size_of(fileno(stream), size);
}

bool read_exactly_at(FILE* stream, uint64_t position, uint8_t* bytes, size_t length) {
  return seek_to(stream, position) && std::fread(bytes, 1, length, stream) == length;
}
