#include "archive/stream_position.h"

#include <sys/stat.h>

#include <cerrno>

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
#include <unistd.h>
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

ReadAt read_at(FILE* stream, uint64_t position, uint8_t* bytes, size_t length) {
  if (position > static_cast<uint64_t>(INT64_MAX) ||
      length > static_cast<uint64_t>(INT64_MAX) - position)
    return ReadAt::Short;  // no file reaches there
#if defined(_WIN32)
  // The stream's flags tell this read's end from its error, and are left
  // clear for the next: every caller hears of a failure from the result.
  std::clearerr(stream);
  if (!seek_to(stream, position)) return ReadAt::Failed;
  if (std::fread(bytes, 1, length, stream) == length) return ReadAt::Whole;
  bool failed = std::ferror(stream) != 0;
  std::clearerr(stream);
  return failed ? ReadAt::Failed : ReadAt::Short;
#else
  // What the stream may still hold for the file goes first: the read is the
  // file's own. The program's streams of files read at places hold nothing.
  if (std::fflush(stream) != 0) return ReadAt::Failed;
  int fd = fileno(stream);
  for (size_t done = 0; done < length;) {
    ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadAt::Failed;
    if (got == 0) return ReadAt::Short;
    done += static_cast<size_t>(got);
  }
  return ReadAt::Whole;
#endif
}

bool read_exactly_at(FILE* stream, uint64_t position, uint8_t* bytes, size_t length) {
  return read_at(stream, position, bytes, length) == ReadAt::Whole;
}
