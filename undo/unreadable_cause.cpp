#include "undo/unreadable_cause.h"

#include <cerrno>

UnreadableCause cause_of_failed_open(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return UnreadableCause::NoPermission;
    case EMLINK: return UnreadableCause::HardLinked;
    default: return UnreadableCause::NotPlainFile;
  }
}

UnreadableCause cause_of_failed_read(int error) {
  // Windows refuses to read a range another program has locked (EACCES,
  // from a lock violation) as it refuses to open a file another program
  // holds: both are worth trying again, neither is damage.
  return error == EACCES ? UnreadableCause::NoPermission : UnreadableCause::ReadFailed;
}
