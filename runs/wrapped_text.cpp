#include "runs/wrapped_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A column is one UTF-8 character: its continuation bytes take none.
bool starts_a_column(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The text up to the line's end that fits `room` columns: up to its last
// blank that does, else up to the first blank after an overlong word.
const char* line_end(const char* start, int room) {
  const char* at = start;
  const char* last_fit = nullptr;
  int columns = 0;
  for (; *at != '\0' && *at != '\n'; ++at) {
    if (*at == ' ') {
      if (columns <= room) last_fit = at;
      else return last_fit != nullptr ? last_fit : at;
    }
    columns += starts_a_column(*at);
  }
  if (columns <= room || last_fit == nullptr) return at;
  return last_fit;
}

}  // namespace

void add_text(Paragraph* paragraph, const char* format, ...) {
  size_t room = sizeof paragraph->text - paragraph->length;
  if (room <= 1) return;
  va_list arguments;
  va_start(arguments, format);
  int added = std::vsnprintf(paragraph->text + paragraph->length, room, format, arguments);
  va_end(arguments);
  if (added < 0) {
    paragraph->text[paragraph->length] = '\0';
    return;
  }
  paragraph->length += static_cast<size_t>(added) < room ? static_cast<size_t>(added) : room - 1;
}

void print_wrapped(const Paragraph& paragraph, int width, int first_indent, int indent) {
  print_wrapped_text(paragraph.text, width, first_indent, indent);
}

void print_wrapped_text(const char* text, int width, int first_indent, int indent) {
  int margin = first_indent;
  const char* start = text;
  while (*start != '\0') {
    int room = width - margin;
    const char* end = line_end(start, room < 1 ? 1 : room);
    const char* last = end;
    while (last > start && last[-1] == ' ') --last;
    if (last > start) std::printf("%*s%.*s", margin, "", static_cast<int>(last - start), start);
    std::printf("\n");
    start = *end == '\n' ? end + 1 : end;
    if (*end == ' ')
      while (*start == ' ') ++start;
    margin = indent;
  }
}
