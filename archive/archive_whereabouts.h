#pragma once

// Where rm384a.dat is when a run could not load it from the working folder,
// so that the words after it can say what to do. Only hints: nothing
// outside the working folder is ever opened for a run.

/// Whether something named rm384a.dat is in the working folder, of any kind.
bool archive_name_taken_here();

/// Whether the working folder holds nothing named rm384a.dat while the
/// folder above it holds a file of that name: "Extract All" unpacks a zip
/// into a folder of its own, inside the folder the player chose.
bool archive_only_in_folder_above();
