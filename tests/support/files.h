#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// A fresh folder under the system's temporary folder, removed with its
/// contents when the object goes.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

/// Makes `folder` the working folder until the object goes, so that code
/// taking relative paths never sees what else is in the test's own folder.
struct WorkingFolder {
  std::string previous;
  explicit WorkingFolder(const std::string& folder);
  ~WorkingFolder();
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
};

/// Creates missing parent folders.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
bool file_exists(const std::string& path);
/// How many times `part` occurs in `text`.
size_t count_of(const std::string& text, const std::string& part);
/// The columns of the longest line, a UTF-8 character taking one.
size_t longest_line(const std::string& text);
/// The words of `text` with every run of blanks and line ends made one
/// blank: a sentence reads the same however its lines were broken.
std::string flowed(const std::string& text);

/// A file of printed lines, with CRLF read as LF: programs on Windows end their
/// lines with CRLF on text-mode streams, and the tests compare lines.
std::string read_printed_text(const std::string& path);
