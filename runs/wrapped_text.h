#pragma once

#include <cstddef>

// Sentences put together before they are printed, so that they can be
// broken at blanks to fit a console: --check's lines into any console or
// pipe, the summary to its window's width.

/// The width of every line --check prints, and of a console whose width is
/// not known.
constexpr int LINE_WIDTH = 100;

struct Paragraph {
  char text[2048] = "";
  size_t length = 0;  // what does not fit is dropped
};

/// Appends printf-formatted text.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((format(printf, 2, 3)))
#endif
void add_text(Paragraph* paragraph, const char* format, ...);

/// Prints the paragraph in lines of at most `width` columns, broken at
/// blanks: its first line after `first_indent` blanks, the others after
/// `indent`. A line break in the text starts a new line; a word longer
/// than a line stands on a line of its own.
void print_wrapped(const Paragraph& paragraph, int width, int first_indent, int indent);

/// One paragraph of `text`, as print_wrapped prints it.
void print_wrapped_text(const char* text, int width, int first_indent, int indent);
