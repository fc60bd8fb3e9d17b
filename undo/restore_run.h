#pragma once

/// --restore in the working directory: writes the saved originals back into
/// rm384a.dat, newest record first, and removes the undo file once every
/// one of them is back. Always gives exit status 0.
int restore_run();
