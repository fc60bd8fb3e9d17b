/*
 * Holds the process-wide index pointer, null until something is assigned to it.
 */
#include "archive/archive_index.h"

std::unique_ptr<ArchiveIndex> current_index;
