#pragma once

/// --restore in the working directory: writes the saved originals back into
/// rm384a.dat, newest record first, and removes the undo file once every
/// one of them is back. Exit status 0 when all of them are back or there was
/// nothing to restore, 1 when anything was not restored.
int restore_run();
