#pragma once

#include "archive/weather_targets.h"
#include "runs/wrapped_text.h"

// What a user may have meant by a source that is not there under its name:
// found once, and told by --check and by the summary of a window of its own.

/// A source that is not there under its name, but close by.
enum class NearMiss {
  None,
  DoubleExtension,    // weatherName000.png.png: Explorer hid the extension it was saved with
  OtherProgramsName,  // the name the other program reads (with or without "en")
  OneFolderTooDeep,   // weather/weather/weatherName000.png: unpacked into a folder of its own
  FolderNameCase,     // Weather/weatherName000.png, where names differ by case
  BesideArchive,      // weatherName000.png beside rm384a.dat, not in weather/
};

struct NearMisses {
  bool source_folder_missing = false;
  char misnamed_folder[NAME_BUFFER_SIZE] = "";  // "Weather", where names differ by case
  // More sources are there under the other program's names than under this
  // one's: that program is what the user meant, else the few are misnamed.
  bool other_program_has_more = false;
  NearMiss targets[WEATHER_TARGET_COUNT] = {};
};

/// Looks in `folder` (where the archive is) for what a user may have meant
/// by each source of `missing` and whether the weather folder is there at
/// all; `source_suffix` is the program's ("" or "en").
void look_for_near_misses(const char* folder, const char* source_suffix,
                          const TargetNames targets[WEATHER_TARGET_COUNT], TargetSet missing,
                          NearMisses* found);

/// Whether any source has a near miss.
bool found_any(const NearMisses& found);

/// The targets whose near miss is `kind`.
TargetSet near_misses_of(const NearMisses& found, NearMiss kind);

/// The pictures of `set` ("weatherName002"), by name up to three, else by count.
void add_picture_names(Paragraph* words, const TargetNames targets[WEATHER_TARGET_COUNT],
                       TargetSet set);

/// One sentence for the pictures of `set`, whose sources are near misses of
/// `kind`: their names, what is there instead and what to do.
void add_near_miss_sentence(Paragraph* words, const NearMisses& found, NearMiss kind,
                            TargetSet set, const TargetNames targets[WEATHER_TARGET_COUNT],
                            const char* source_suffix);

/// Prints a sentence for each kind of near miss found, wrapped to `width`.
void print_near_misses(const NearMisses& found, const TargetNames targets[WEATHER_TARGET_COUNT],
                       const char* source_suffix, int width, int first_indent, int indent);
