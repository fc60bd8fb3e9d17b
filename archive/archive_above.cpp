/*
 * Looks the archive name up here, then one folder up; any local failure but ENOENT, such as
 * EACCES, gives false.
 */
#include "archive/archive_above.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "archive/weather_targets.h"

bool archive_only_in_folder_above() {
  struct stat status;
  if (stat(ARCHIVE_PATH, &status) == 0 || errno != ENOENT) return false;
  std::string above = std::string("../") + ARCHIVE_PATH;
  return stat(above.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
