/*
 * Judges from stat results alone where the archive name turns up.
 */
#include "archive/archive_whereabouts.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "archive/weather_targets.h"

bool archive_name_taken_here() {
  struct stat status;
  // Errors other than ENOENT, such as EACCES, count as taken, since something may be there.
  return stat(ARCHIVE_PATH, &status) == 0 || errno != ENOENT;
}

bool archive_only_in_folder_above() {
  if (archive_name_taken_here()) return false;
  struct stat status;
  std::string above = std::string("../") + ARCHIVE_PATH;
  return stat(above.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
