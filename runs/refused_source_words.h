#pragma once

#include "patch/decode_png_file.h"
#include "runs/wrapped_text.h"

// A refused source named for what it is, with what to do, for --check and
// the summary; a plain run's lines keep their codes.

/// Adds "it is a JPEG picture renamed to .png: ..." and the like; `several`
/// words it for each of several sources of that kind, whose width and height
/// are left out when they are 0, and said to differ when `sizes_differ`.
/// False, and nothing added, when nothing is known of the source.
bool add_refused_source_words(Paragraph* words, const RefusedSource& source, bool several,
                              bool sizes_differ = false);

/// What a refused source is, in a few words ("a JPEG picture renamed to
/// .png"), for a line that names several; nullptr when nothing is known of it.
const char* refused_source_in_few_words(SourceKind kind);
