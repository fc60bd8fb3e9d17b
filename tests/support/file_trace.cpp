/*
 * Runs a program under strace, turns the trace into a list of file operations and replays them on
 * a model of memory and disk. parse_trace follows each descriptor from openat to close and keeps
 * its offset, so that a plain write gets a position. CrashModel takes the operations through apply
 * in trace order and holds, for file contents and for folder names alike, the present state, the
 * forced state and the changes in between. The crash states are built on copies from these, so
 * they can be drawn after any step without disturbing the replay.
 */
#include "support/file_trace.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/files.h"

namespace {

// A quoted string argument starting at `at` (just past the quote).
std::string quoted_at(const std::string& line, size_t at) {
  // Without a closing quote the rest of the line is taken.
  size_t end = line.find('"', at);
  return line.substr(at, end - at);
}

// The call's result, after the padding strace puts before " = ".
long long result_of(const std::string& line) {
  // The last " = " counts, as arguments may hold one too. A failed call and a line with no result
  // both give -1, and parse_trace skips them.
  size_t at = line.rfind(" = ");
  if (at == std::string::npos || line.compare(at + 3, 1, "-") == 0) return -1;
  return std::atoll(line.c_str() + at + 3);
}

// Keeps only the arguments that are whole decimal numbers, up to the "=". From `(3, ""..., 16,
// 4096) = 16` come 3, 16 and 4096: the descriptor first, and for a positioned write the file
// offset last.
std::vector<long long> numbers_after(const std::string& line, size_t from) {
  std::vector<long long> numbers;
  std::string rest = line.substr(from);
  for (char& c : rest)
    if (c == ',' || c == '(' || c == ')') c = ' ';
  std::istringstream words(rest);
  std::string word;
  while (words >> word) {
    if (word == "=") break;
    char* end = nullptr;
    long long value = std::strtoll(word.c_str(), &end, 10);
    if (end != word.c_str() && *end == '\0') numbers.push_back(value);
  }
  return numbers;
}

// strace's dump of written bytes: " | 00000  57 4e ...  text |".
void read_dump_line(const std::string& line, std::vector<uint8_t>* bytes) {
  // Sixteen pairs with their gaps fit into these 49 columns; the text column after them must stay
  // out, since its letters could pass for hex digits.
  std::string hex = line.substr(10, 49);
  for (size_t i = 0; i + 1 < hex.size(); ++i) {
    // Stepping one column at a blank copes with the wider gap in the middle of the row; after a
    // pair the extra ++i passes its second digit.
    if (hex[i] == ' ' || hex[i + 1] == ' ') continue;
    bytes->push_back(static_cast<uint8_t>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16)));
    ++i;
  }
}

// What a descriptor refers to. `offset` follows read, write and lseek, since a plain write does
// not say where it lands.
struct OpenFile {
  std::string name;
  bool folder = false;
  uint64_t offset = 0;
};

// Only bare relative names count; absolute paths and files in subfolders have a slash.
bool in_folder(const std::string& name) { return !name.empty() && name.find('/') == std::string::npos; }

std::vector<FileOperation> parse_trace(const std::string& path) {
  std::vector<FileOperation> operations;
  std::map<long long, OpenFile> open;
  std::ifstream in(path);
  std::string line;
  // Points into `operations`, so it holds only until the vector grows.
  FileOperation* pending_write = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind(" | ", 0) == 0) {
      // Dumps of writes to other files, such as standard output, find no pending write and are
      // dropped.
      if (pending_write != nullptr) read_dump_line(line, &pending_write->bytes);
      continue;
    }
    // A gathered write's parts, dumped one after another, follow each other
    // in the file.
    if (line.rfind(" * ", 0) == 0) continue;
    // A new call ends the dump before it. Cleared here, ahead of every push_back below that could
    // move the elements.
    pending_write = nullptr;
    // With -f a line may begin with the process number; from here on it begins with the call's
    // name.
    size_t call = line.find_first_not_of("0123456789 ");
    if (call == std::string::npos) continue;
    line = line.substr(call);
    long long result = result_of(line);
    if (result < 0) continue;
    auto name_of = [&](const std::string& text) { return text == "." ? std::string() : text; };
    if (line.rfind("openat(AT_FDCWD, \"", 0) == 0) {
      // 18 is the length of `openat(AT_FDCWD, "`.
      std::string name = quoted_at(line, 18);
      OpenFile file;
      file.folder = name == ".";
      file.name = name_of(name);
      // Files elsewhere never enter `open`, so later calls on their descriptors are passed over.
      if (!file.folder && !in_folder(name)) continue;
      open[result] = file;
      if (file.folder) continue;
      // O_CREAT does not tell whether the file was there already; CrashModel::apply ignores a
      // Create for a name it knows. Create goes before Truncate so that the name exists when it is
      // cut.
      if (line.find("O_CREAT") != std::string::npos) {
        FileOperation create{FileOperation::Create, name, "", 0, {}, 0};
        operations.push_back(create);
      }
      if (line.find("O_TRUNC") != std::string::npos)
        operations.push_back({FileOperation::Truncate, name, "", 0, {}, 0});
      continue;
    }
    if (line.rfind("rename(\"", 0) == 0 || line.rfind("renameat", 0) == 0) {
      size_t first = line.find('"');
      // The inner searches find the quote that closes the old name, the outer one the quote that
      // opens the new name, whatever arguments stand between.
      size_t second = line.find('"', line.find('"', first + 1) + 1);
      std::string from = quoted_at(line, first + 1), to = quoted_at(line, second + 1);
      if (in_folder(from) && in_folder(to)) operations.push_back({FileOperation::Rename, from, to, 0, {}, 0});
      continue;
    }
    // The prefix matches unlinkat as well.
    if (line.rfind("unlink", 0) == 0) {
      std::string name = quoted_at(line, line.find('"') + 1);
      if (in_folder(name)) operations.push_back({FileOperation::Remove, name, "", 0, {}, 0});
      continue;
    }
    size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    std::string syscall = line.substr(0, paren);
    std::vector<long long> args = numbers_after(line, paren);
    if (args.empty()) continue;
    auto file = open.find(args[0]);
    if (file == open.end()) continue;
    OpenFile& f = file->second;
    if (syscall == "close") {
      open.erase(file);
    } else if (syscall == "lseek") {
      // lseek returns the new offset from the start of the file, so its mode need not be read.
      f.offset = static_cast<uint64_t>(result);
    } else if (syscall == "read") {
      f.offset += static_cast<uint64_t>(result);
    } else if (syscall == "write" || syscall == "pwrite64" || syscall == "pwritev") {
      // Positioned writes carry their offset as the last argument and leave the descriptor's own
      // offset alone.
      uint64_t at = syscall == "write" ? f.offset : static_cast<uint64_t>(args.back());
      operations.push_back({FileOperation::Write, f.name, "", at, {}, 0});
      pending_write = &operations.back();
      if (syscall == "write") f.offset += static_cast<uint64_t>(result);
    } else if (syscall == "ftruncate") {
      operations.push_back({FileOperation::Truncate, f.name, "", 0, {}, static_cast<uint64_t>(args[1])});
    } else if (syscall == "fsync" || syscall == "fdatasync") {
      // Forcing the folder makes names last, forcing a file its contents; the model keeps the two
      // apart.
      operations.push_back({f.folder ? FileOperation::SyncFolder : FileOperation::Sync, f.name, "", 0, {}, 0});
    }
  }
  return operations;
}

void write_into(std::vector<uint8_t>& file, uint64_t at, const std::vector<uint8_t>& bytes) {
  // A gap before `at` reads as zeros: 2 bytes written at 10 into a 4-byte file give 12 bytes, with
  // 4 to 9 zero.
  if (file.size() < at + bytes.size()) file.resize(at + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
}

void apply_to(std::vector<uint8_t>& file, const FileOperation& operation) {
  if (operation.kind == FileOperation::Write) write_into(file, operation.position, operation.bytes);
  // A length beyond the end grows the file with zeros.
  if (operation.kind == FileOperation::Truncate) file.resize(operation.length, 0);
}

}  // namespace

ProgramRun run_traced(const std::vector<std::string>& argv, const std::string& folder,
                      std::vector<FileOperation>* operations, bool* traced) {
  // The trace has a folder of its own, which goes on return, so it must be parsed before that.
  TempFolder trace_folder;
  std::string trace = trace_folder / "trace";
  // With -s 0 the written data appears only in the dumps that write=all asks for; strace still
  // prints file names in full.
  std::vector<std::string> command{"/usr/bin/strace", "-f", "-qq", "-s", "0", "-e", "signal=none",
                                   "-e", "trace=openat,read,write,pwrite64,pwritev,lseek,ftruncate,fsync,"
                                         "fdatasync,rename,renameat,renameat2,unlink,unlinkat,close",
                                   "-e", "write=all", "-o", trace,
                                   // A leak check cannot run under ptrace: in a sanitizer
                                   // build it would end the program before its last line.
                                   "-E", "ASAN_OPTIONS=detect_leaks=0"};
  command.insert(command.end(), argv.begin(), argv.end());
  *traced = file_exists("/usr/bin/strace");
  // Without strace the program is not run at all and `operations` stays as it was.
  if (!*traced) return ProgramRun();
  ProgramRun run = run_program(command, folder);
  *traced = file_exists(trace);
  *operations = parse_trace(trace);
  return run;
}

CrashModel::CrashModel(const FolderFiles& start) {
  for (const auto& [name, bytes] : start) {
    // The starting files count as forced: both contents are equal, nothing is pending, and both
    // name maps lead to the same inode.
    inodes_.push_back({bytes, bytes, {}});
    names_now_[name] = names_on_disk_[name] = inodes_.size() - 1;
  }
}

void CrashModel::apply(const FileOperation& operation) {
  switch (operation.kind) {
    case FileOperation::Create: {
      if (names_now_.count(operation.name)) return;  // opened, not made
      inodes_.push_back({{}, {}, {}});
      FileOperation create = operation;
      // The inode's index travels in `length`, so that crash_state can tie the name to this very
      // file even if the name has since passed to another.
      create.length = inodes_.size() - 1;
      names_now_[operation.name] = create.length;
      folder_since_sync_.push_back(create);
      return;
    }
    case FileOperation::Write:
    case FileOperation::Truncate: {
      auto name = names_now_.find(operation.name);
      if (name == names_now_.end()) return;
      Inode& inode = inodes_[name->second];
      // Readers see the change at once; the log keeps it so that a crash state can replay or lose
      // it.
      apply_to(inode.now, operation);
      inode.since_sync.push_back(operation);
      return;
    }
    case FileOperation::Sync: {
      auto name = names_now_.find(operation.name);
      if (name == names_now_.end()) return;
      Inode& inode = inodes_[name->second];
      // Only the contents are forced. A new file's name still waits in folder_since_sync_, so the
      // file may be missing after a crash until SyncFolder.
      inode.on_disk = inode.now;
      inode.since_sync.clear();
      return;
    }
    case FileOperation::SyncFolder:
      names_on_disk_ = names_now_;
      folder_since_sync_.clear();
      return;
    case FileOperation::Rename: {
      auto from = names_now_.find(operation.name);
      if (from == names_now_.end()) return;
      // Copied out before erase ends the iterator. A file replaced by the rename keeps its inode,
      // because names_on_disk_ may still lead to it; inodes are never removed, so indexes stay
      // valid.
      size_t inode = from->second;
      names_now_.erase(from);
      names_now_[operation.to] = inode;
      folder_since_sync_.push_back(operation);
      return;
    }
    case FileOperation::Remove:
      names_now_.erase(operation.name);
      folder_since_sync_.push_back(operation);
      return;
  }
}

bool CrashModel::on_disk(const std::string& name) const {
  auto found = names_now_.find(name);
  // Speaks of contents only, not of the name; an unknown name has nothing left to force.
  return found == names_now_.end() || inodes_[found->second].since_sync.empty();
}

FolderFiles CrashModel::files_now() const {
  FolderFiles files;
  for (const auto& [name, inode] : names_now_) files[name] = inodes_[inode].now;
  return files;
}

FolderFiles CrashModel::crash_state(std::mt19937& random) const {
  // The folder: its state on the disk, then its later changes up to a point.
  std::map<std::string, size_t> names = names_on_disk_;
  // Folder changes survive as a prefix, never with a gap. After creating "new" and renaming it
  // over "old", keeping 0 leaves the previous "old", 1 leaves both names and 2 only "old" with the
  // new file.
  size_t kept = std::uniform_int_distribution<size_t>(0, folder_since_sync_.size())(random);
  for (size_t i = 0; i < kept; ++i) {
    const FileOperation& change = folder_since_sync_[i];
    if (change.kind == FileOperation::Create) names[change.name] = change.length;
    if (change.kind == FileOperation::Rename && names.count(change.name)) {
      names[change.to] = names[change.name];
      names.erase(change.name);
    }
    if (change.kind == FileOperation::Remove) names.erase(change.name);
  }
  FolderFiles files;
  for (const auto& [name, index] : names) {
    const Inode& inode = inodes_[index];
    std::vector<uint8_t> bytes = inode.on_disk;
    for (const FileOperation& operation : inode.since_sync) {
      // 2 and 3 keep the change, 0 loses it, and 1 turns a write past the present end into zeros
      // but loses any other change. The end is that of the state built so far, so earlier losses
      // count.
      int fate = std::uniform_int_distribution<int>(0, 3)(random);
      if (fate >= 2) {
        apply_to(bytes, operation);
      } else if (fate == 1 && operation.kind == FileOperation::Write &&
                 operation.position + operation.bytes.size() > bytes.size()) {
        // Grown but never written: zeros.
        FileOperation zeros = operation;
        std::fill(zeros.bytes.begin(), zeros.bytes.end(), 0);
        apply_to(bytes, zeros);
      }
    }
    files[name] = bytes;
  }
  return files;
}

// Uses the present names, as if every folder change had landed. With three pending changes and
// `lost` 1, the second and third are applied to the forced contents; a file with no more than
// `lost` pending keeps its forced contents.
FolderFiles CrashModel::crash_state_losing_oldest(size_t lost) const {
  FolderFiles files;
  for (const auto& [name, index] : names_now_) {
    const Inode& inode = inodes_[index];
    std::vector<uint8_t> bytes = inode.on_disk;
    for (size_t i = lost; i < inode.since_sync.size(); ++i) apply_to(bytes, inode.since_sync[i]);
    files[name] = bytes;
  }
  return files;
}

// Running `lost` from 0 up to this number covers each distinct outcome for the file in
// crash_state_losing_oldest.
size_t CrashModel::unforced(const std::string& name) const {
  auto found = names_now_.find(name);
  return found == names_now_.end() ? 0 : inodes_[found->second].since_sync.size();
}
