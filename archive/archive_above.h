#pragma once

// "Extract All" unpacks a zip into a folder of its own, inside the folder
// the player chose: the program then lies one folder below the archive.

/// Whether the working folder holds nothing named rm384a.dat while the
/// folder above it holds a file of that name. Only a hint: nothing outside
/// the working folder is ever opened for a run.
bool archive_only_in_folder_above();
