/*
 * Gives tests folders that last as long as an object, whole-file reading and writing, and ways to
 * compare printed text. Failures while setting up abort, so no test goes on in the wrong folder or
 * with a half-written file, while the destructors ignore errors. Declare a WorkingFolder after the
 * TempFolder it enters, so that the process leaves the folder before it is removed.
 */
#include "support/files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate = base / ("wnp-" + std::to_string(std::random_device{}()) + "-" +
                                 std::to_string(++counter));
    // False also when the folder exists already, so a folder left by another run is never taken
    // over; the next attempt uses a new name.
    if (fs::create_directory(candidate, error)) {
      path = candidate.string();
      return;
    }
  }
  std::abort();
}

TempFolder::~TempFolder() {
  std::error_code error;
  fs::remove_all(path, error);
}

WorkingFolder::WorkingFolder(const std::string& folder) {
  std::error_code error;
  previous = fs::current_path(error).string();
  fs::current_path(folder, error);
  if (error) std::abort();
}

WorkingFolder::~WorkingFolder() {
  std::error_code error;
  fs::current_path(previous, error);
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // An empty vector still leaves an empty file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    std::abort();
  // Closing flushes the buffer, so a full disk may show only here.
  if (std::fclose(file) != 0) std::abort();
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened reads like an empty one; file_exists tells a missing one apart.
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

bool file_exists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

std::string read_printed_text(const std::string& path) {
  std::vector<uint8_t> bytes = read_file(path);
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR right before LF goes: "a\r\r\n" becomes "a\r\n".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Moving on by one counts overlaps: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

size_t longest_line(const std::string& text) {
  size_t longest = 0, columns = 0;
  for (char c : text) {
    if (c == '\n') {
      if (columns > longest) longest = columns;
      columns = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted.
      ++columns;
    }
  }
  // The last line may lack a line end.
  return columns > longest ? columns : longest;
}

std::string flowed(const std::string& text) {
  std::string words;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (words.empty() || words.back() == ' ')) continue;
    words += blank ? ' ' : c;
  }
  return words;
}
