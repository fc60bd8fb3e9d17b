/*
 * Searches the places where a missing source may have ended up and words advice for each kind of
 * mistake. The search fills a NearMisses with at most one near miss per target, and the printing
 * side groups targets by kind so that each kind gives one sentence. Target sets are bit masks
 * whose bit t stands for index t in the target arrays. The RunReport overload works out the
 * missing set from a run's outcomes, so it needs those results filled in first.
 */
#include "runs/near_misses.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#if !defined(_WIN32)
#include <dirent.h>
#include <strings.h>
#endif

#include "runs/program_names.h"
#include "runs/run_report.h"

namespace {

// Room for a long folder path with two names behind it; whatever exceeds it is caught by the
// length checks after snprintf.
constexpr size_t PATH_SIZE = 4096 + 2 * NAME_BUFFER_SIZE;

bool file_is_there(const char* path) {
  // Only a regular file counts: a folder that happens to bear a source's name is no near miss.
  struct stat status;
  return stat(path, &status) == 0 && S_ISREG(status.st_mode);
}

// `folder`/`a``b`, when it is a file; a path too long to form is not there.
bool file_is_there(const char* folder, const char* a, const char* b) {
  char path[PATH_SIZE];
  int length = std::snprintf(path, sizeof path, "%s/%s%s", folder, a, b);
  // snprintf returns the length the whole path would have had, so a value of sizeof path or more
  // means it was cut. A cut path must not reach stat, as it could name some other file.
  return length > 0 && static_cast<size_t>(length) < sizeof path && file_is_there(path);
}

// The result points into `path` and lives no longer than it does. Without a slash the whole path
// is the name.
const char* file_name_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

#if !defined(_WIN32)
bool folder_is_there(const char* folder, const char* name) {
  char path[PATH_SIZE];
  int length = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  struct stat status;
  return length > 0 && static_cast<size_t>(length) < sizeof path && stat(path, &status) == 0 &&
         S_ISDIR(status.st_mode);
}
#endif

// A folder whose name is the sources' folder's but for case ("Weather"):
// Windows matches names in any case, so only elsewhere.
void find_misnamed_folder(const char* folder, char name[NAME_BUFFER_SIZE]) {
  // Emptied first, so that every way out without a match leaves "", which callers read as no such
  // folder.
  name[0] = '\0';
#if !defined(_WIN32)
  DIR* listing = opendir(folder);
  if (listing == nullptr) return;
  for (const dirent* entry = readdir(listing); entry != nullptr; entry = readdir(listing)) {
    // An entry must match when case is ignored, differ when it counts, and be a folder. With
    // "weather" as the name sought, "Weather" passes, while "weather" itself and a plain file
    // "WEATHER" are skipped. The first match in listing order is taken, and readdir promises no
    // order.
    if (strcasecmp(entry->d_name, SOURCE_FOLDER) != 0 ||
        std::strcmp(entry->d_name, SOURCE_FOLDER) == 0 || !folder_is_there(folder, entry->d_name))
      continue;
    // As long as SOURCE_FOLDER's name, which the comparison proved.
    std::memcpy(name, entry->d_name, std::strlen(SOURCE_FOLDER) + 1);
    break;
  }
  closedir(listing);
#else
  (void)folder;
#endif
}

bool variant(const char* source_suffix) { return source_suffix[0] != '\0'; }

const char* other_program(const char* source_suffix) {
  return variant(source_suffix) ? BASE_PROGRAM_NAME : VARIANT_PROGRAM_NAME;
}

// The lowest index in the set, used to pick the example a sentence shows. An empty set also gives
// 0, so callers rule that out first.
int first_of(TargetSet set) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (set & target_bit(t)) return t;
  return 0;
}

// "data/infoeffect/weatherName000.cv2" reads as "weatherName000".
void add_picture_name(Paragraph* words, const char* target_name) {
  const char* base = file_name_of(target_name);
  const char* dot = std::strrchr(base, '.');
  // The precision of "%.*s" must be an int, hence the casts. Only the last dot ends the name, and
  // a name without one is added whole.
  int length = dot == nullptr ? static_cast<int>(std::strlen(base)) : static_cast<int>(dot - base);
  add_text(words, "%.*s", length, base);
}

}  // namespace

void look_for_near_misses(const char* folder, const char* source_suffix,
                          const TargetNames targets[WEATHER_TARGET_COUNT], TargetSet missing,
                          NearMisses* found) {
  found->source_folder_missing = !source_folder_exists(folder);
  find_misnamed_folder(folder, found->misnamed_folder);
  TargetNames other[WEATHER_TARGET_COUNT];
  // The other program's names are listed in the same target order, so other[t] and targets[t] are
  // two names for the same picture.
  list_weather_targets(variant(source_suffix) ? "" : VARIANT_SOURCE_SUFFIX, other);
  char deeper[NAME_BUFFER_SIZE];
  // Ends in a slash because file_is_there puts its last two parts together without one:
  // "weather/weather/" and "weatherName000.png" give the path one folder too deep.
  std::snprintf(deeper, sizeof deeper, "%s/%s/", SOURCE_FOLDER, SOURCE_FOLDER);
  // One byte more than the folder's name can need, for the slash added to it. When no misnamed
  // folder was found this holds just "/", which is why the search below tests the name first.
  char misnamed[NAME_BUFFER_SIZE + 1];
  std::snprintf(misnamed, sizeof misnamed, "%s/", found->misnamed_folder);
  int own_names = 0, other_names = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // Each test adds 0 or 1. All targets are counted here, not just the missing ones, since the
    // question is which program the whole folder was made for.
    own_names += file_is_there(folder, targets[t].source_path, "");
    other_names += file_is_there(folder, other[t].source_path, "");
  }
  // A tie does not count: 5 names of the other program against 3 of this one's set it, 3 against 3
  // or none at all do not.
  found->other_program_has_more = other_names > own_names;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    NearMiss& miss = found->targets[t];
    // Reset for every target, so one that is not missing, or has no match, keeps nothing from an
    // earlier search.
    miss = NearMiss::None;
    if (!(missing & target_bit(t))) continue;
    const char* path = targets[t].source_path;
    const char* name = file_name_of(path);
    // The first match wins, so the order decides what a user is told when files lie in several of
    // these places. A doubled extension is tried first and a file beside the archive last.
    if (file_is_there(folder, path, ".png")) miss = NearMiss::DoubleExtension;
    else if (file_is_there(folder, other[t].source_path, "")) miss = NearMiss::OtherProgramsName;
    else if (file_is_there(folder, deeper, name)) miss = NearMiss::OneFolderTooDeep;
    else if (found->misnamed_folder[0] != '\0' && file_is_there(folder, misnamed, name))
      miss = NearMiss::FolderNameCase;
    else if (file_is_there(folder, name, "")) miss = NearMiss::BesideArchive;
  }
}

bool found_any(const NearMisses& found) {
  for (NearMiss miss : found.targets)
    if (miss != NearMiss::None) return true;
  return false;
}

TargetSet near_misses_of(const NearMisses& found, NearMiss kind) {
  TargetSet set = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (found.targets[t] == kind) set |= target_bit(t);
  return set;
}

void add_picture_names(Paragraph* words, const TargetNames targets[WEATHER_TARGET_COUNT],
                       TargetSet set) {
  int count = target_count(set);
  // Up to three pictures are named and more are only counted, which keeps the sentence short.
  if (count > 3) {
    add_text(words, "%d pictures", count);
    return;
  }
  int named = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(set & target_bit(t))) continue;
    // The last name is joined by " and ", the ones before it by commas. With three names, the
    // second has named at 1 and gets ", ", and the third has named at 2, so 2 + 1 == 3 gives " and
    // ".
    if (named > 0) add_text(words, named + 1 == count ? " and " : ", ");
    add_picture_name(words, targets[t].target_name);
    ++named;
  }
}

// The sentence is built in pieces: the pictures, what is absent, then what is there and the remedy
// by kind. The first target of the set supplies the example file, and `one` switches between
// singular and plural wording throughout.
void add_near_miss_sentence(Paragraph* words, const NearMisses& found, NearMiss kind,
                            TargetSet set, const TargetNames targets[WEATHER_TARGET_COUNT],
                            const char* source_suffix) {
  if (set == 0) return;
  bool one = target_count(set) == 1;
  const char* path = targets[first_of(set)].source_path;
  const char* name = file_name_of(path);
  add_picture_names(words, targets, set);
  add_text(words, ": ");
  if (one) add_text(words, "its PNG file %s is not there, but ", path);
  else add_text(words, "their PNG files are not there, but ");
  switch (kind) {
    case NearMiss::None: break;
    case NearMiss::DoubleExtension:
      if (one) add_text(words, "%s.png is: rename it to %s", path, name);
      else add_text(words, "files named with .png.png at the end are (such as %s.png): rename "
                           "each to end in one .png",
                    path);
      add_text(words, " (Windows hides the last .png).");
      return;
    case NearMiss::OtherProgramsName: {
      TargetNames other[WEATHER_TARGET_COUNT];
      list_weather_targets(variant(source_suffix) ? "" : VARIANT_SOURCE_SUFFIX, other);
      add_text(words, "%s %s, %s that %s reads: ", other[first_of(set)].source_path,
               one ? "is" : "and more are", one ? "a name" : "names", other_program(source_suffix));
      // With more of the other program's names present, the files are probably right and the wrong
      // program was started. Otherwise the few odd files are what to change, and the new name is
      // given without its folder because they stay where they are.
      if (found.other_program_has_more)
        add_text(words, "start that program instead, or rename %s.", one ? "it" : "them");
      else if (one)
        add_text(words, "rename it to %s.", name);
      else
        add_text(words, "rename each to the name this program reads (such as %s).", name);
      return;
    }
    case NearMiss::OneFolderTooDeep:
      add_text(words, "%s/%s/%s%s one folder too deep: move %s up into the folder %s.",
               SOURCE_FOLDER, SOURCE_FOLDER, name, one ? " is," : " and more are,",
               one ? "it" : "them", SOURCE_FOLDER);
      return;
    case NearMiss::FolderNameCase:
      add_text(words, "%s/%s%s in a folder whose name differs by case, which counts here: "
                      "rename the folder %s to %s.",
               found.misnamed_folder, name, one ? " is," : " and more are,",
               found.misnamed_folder, SOURCE_FOLDER);
      return;
    case NearMiss::BesideArchive:
      // "a new" folder is asked for when the search found no source folder, else the user is sent
      // to the one already there.
      add_text(words, "%s%s beside %s: move %s into %s folder named %s.", name,
               one ? " lies" : " and more lie", ARCHIVE_PATH, one ? "it" : "them",
               found.source_folder_missing ? "a new" : "the", SOURCE_FOLDER);
      return;
  }
}

void print_near_misses(const NearMisses& found, const TargetNames targets[WEATHER_TARGET_COUNT],
                       const char* source_suffix, int width, int first_indent, int indent) {
  // None is left out, as it has no sentence. Each kind starts a fresh Paragraph, so its sentence
  // is wrapped on its own.
  for (NearMiss kind : {NearMiss::DoubleExtension, NearMiss::OtherProgramsName,
                        NearMiss::OneFolderTooDeep, NearMiss::FolderNameCase,
                        NearMiss::BesideArchive}) {
    TargetSet set = near_misses_of(found, kind);
    if (set == 0) continue;
    Paragraph words;
    add_near_miss_sentence(&words, found, kind, set, targets, source_suffix);
    print_wrapped(words, width, first_indent, indent);
  }
}

void look_for_near_misses(RunReport* report, const char* folder) {
  TargetSet missing = 0;
  // Only sources that were not there are looked for; one that was found but refused has another
  // cause.
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (report->results[t].outcome == InsertOutcome::SourceMissing) missing |= target_bit(t);
  look_for_near_misses(folder, report->source_suffix, report->targets, missing, &report->near_misses);
}
