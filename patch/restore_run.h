#pragma once

/// `--restore` in the working directory: writes every saved original of the
/// undo file back into the archive where its entry still has the same name,
/// offset and size, puts the archive on the disk, and removes the undo file
/// once every entry is back. Prints one line per saved entry. Always gives
/// exit status 0.
int restore_run();
