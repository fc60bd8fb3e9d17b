/*
 * Puts a refused PNG source into words, once as part of a sentence with its remedy and once as a
 * short phrase. The long form asks not_a_file first, then its own switch for files that are no
 * whole PNG, and last not_rgba_words for PNGs of another pixel format; the first that knows the
 * kind words it. Nothing is appended before a kind is known, so a false return leaves the caller's
 * Paragraph as it was. The short form has a switch of its own, so a new SourceKind needs words in
 * both.
 */
#include "runs/refused_source_words.h"

namespace {

// The remedy for a picture of another format: paint programs save PNG as
// RGBA when the picture has transparency.
const char* const SAVE_AS_PNG = "open it in a paint program and save it as PNG with transparency "
                                "(RGBA)";

// Both pointers are set or both are null, so a caller need test only `what`.
struct NotRgbaWords {
  const char* what;   // follows "a" or "each is a"
  const char* steps;  // in GIMP, to RGBA
};

// The steps differ: an alpha channel is added only where the picture has
// no transparency of its own to become one.
NotRgbaWords not_rgba_words(SourceKind kind) {
  switch (kind) {
    case SourceKind::Palette:
      return {"palette (indexed) PNG", "Image > Mode > RGB, then Layer > Transparency > Add Alpha "
                                       "Channel"};
    case SourceKind::PaletteWithTransparency:
      return {"palette (indexed) PNG with transparency",
              "Image > Mode > RGB, which keeps its transparency"};
    case SourceKind::Grey:
      return {"grey PNG", "Image > Mode > RGB, then Layer > Transparency > Add Alpha Channel"};
    case SourceKind::GreyWithAlpha:
      return {"grey PNG with alpha", "Image > Mode > RGB, which keeps its alpha"};
    case SourceKind::Rgb:
      return {"RGB PNG without alpha", "Layer > Transparency > Add Alpha Channel"};
    default: break;
  }
  // A kind that is no PNG of another pixel format: the caller takes the null `what` as "nothing
  // known".
  return {nullptr, nullptr};
}

// What stands in a source's place that is no file at all; nullptr for the
// other kinds.
const char* not_a_file(SourceKind kind) {
  switch (kind) {
    case SourceKind::Folder: return "a folder";
    case SourceKind::Fifo: return "a named pipe (FIFO)";
    case SourceKind::Socket: return "a socket";
    case SourceKind::Device: return "a device";
    default: return nullptr;
  }
}

}  // namespace

// For an Rgb source of 64 x 32 pixels, with `several` false, the parts join to "it is an RGB PNG
// without alpha, 64 x 32 pixels, not RGBA: save it as RGBA, 8 bits per channel (in GIMP: Layer >
// Transparency > Add Alpha Channel)".
bool add_refused_source_words(Paragraph* words, const RefusedSource& source, bool several,
                              bool sizes_differ) {
  const char* is = several ? "each is" : "it is";
  const char* it = several ? "each" : "it";
  // Set only by the four picture formats below, which leave the switch to share one sentence; the
  // other kinds it words return at once.
  const char* format = nullptr;
  if (const char* thing = not_a_file(source.kind)) {
    add_text(words, "%s %s, not a file: put the PNG picture in its place", is, thing);
    return true;
  }
  switch (source.kind) {
    case SourceKind::Unknown: return false;
    case SourceKind::Empty:
      add_text(words, "%s empty (0 bytes): copy the PNG picture again", is);
      return true;
    case SourceKind::CutShortPng:
      add_text(words, "%s only the start of a PNG file, cut short: copy the PNG picture again", is);
      return true;
    case SourceKind::TooShort:
      add_text(words, "%s shorter than any picture (under 8 bytes): copy the PNG picture again", is);
      return true;
    // From here a break, not a return: the sentence with the format in it is added after the
    // switch.
    case SourceKind::Jpeg: format = "a JPEG picture"; break;
    case SourceKind::Gif: format = "a GIF picture"; break;
    case SourceKind::Bmp: format = "a BMP picture"; break;
    case SourceKind::Riff: format = "a WebP picture (or another RIFF file)"; break;
    case SourceKind::Text:
      add_text(words, "%s a text file, not a picture: put the PNG picture in its place", is);
      return true;
    case SourceKind::DamagedPngSignature:
      add_text(words, "%s a PNG file whose first bytes are damaged (copied as text?): copy the PNG "
                      "picture again",
               is);
      return true;
    case SourceKind::OtherData:
      add_text(words, "%s no PNG file (its first bytes are no picture's that this program knows): "
                      "%s",
               is, SAVE_AS_PNG);
      return true;
    default: break;
  }
  if (format != nullptr) {
    add_text(words, "%s %s renamed to .png: %s", is, format, SAVE_AS_PNG);
    return true;
  }
  // What is left is either a PNG of another pixel format or a kind with no words. This has to be
  // settled before the first add_text below, or a false return would leave half a sentence behind.
  NotRgbaWords not_rgba = not_rgba_words(source.kind);
  if (not_rgba.what == nullptr) return false;
  // "RGB" is read letter by letter and so takes "an"; the other names start with "palette" or
  // "grey".
  add_text(words, "%s %s %s", is, source.kind == SourceKind::Rgb ? "an" : "a", not_rgba.what);
  // A size needs both numbers. Where either is 0, `sizes_differ` decides whether anything is said
  // of sizes; where both are given they are printed and `sizes_differ` is not looked at.
  if (source.width != 0 && source.height != 0)
    add_text(words, ", %u x %u pixels", source.width, source.height);
  else if (sizes_differ)
    add_text(words, " of different sizes (--check gives each one's)");
  add_text(words, ", not RGBA: save %s as RGBA, 8 bits per channel (in GIMP: %s)", it,
           not_rgba.steps);
  return true;
}

// The phrases are string literals, so the caller may keep the pointer and frees nothing. With no
// default in the switch, a compiler that checks switches over enums can point out a kind left
// without words.
const char* refused_source_in_few_words(SourceKind kind) {
  switch (kind) {
    case SourceKind::Unknown: break;
    case SourceKind::Folder: return "a folder in the PNG file's place";
    case SourceKind::Fifo: return "a named pipe (FIFO) in the PNG file's place";
    case SourceKind::Socket: return "a socket in the PNG file's place";
    case SourceKind::Device: return "a device in the PNG file's place";
    case SourceKind::Empty: return "PNG file empty (0 bytes)";
    case SourceKind::CutShortPng: return "PNG file cut short";
    case SourceKind::TooShort: return "under 8 bytes, no picture";
    case SourceKind::Jpeg: return "a JPEG picture renamed to .png";
    case SourceKind::Gif: return "a GIF picture renamed to .png";
    case SourceKind::Bmp: return "a BMP picture renamed to .png";
    case SourceKind::Riff: return "a WebP picture (or another RIFF file) renamed to .png";
    case SourceKind::Text: return "a text file, not a picture";
    case SourceKind::DamagedPngSignature: return "a PNG file whose first bytes are damaged";
    case SourceKind::OtherData: return "not a PNG file";
    // The kinds with and without transparency share a phrase here, since they differ only in the
    // steps to RGBA, which this form leaves out.
    case SourceKind::Palette:
    case SourceKind::PaletteWithTransparency: return "a palette (indexed) PNG, not RGBA";
    case SourceKind::Grey:
    case SourceKind::GreyWithAlpha: return "a grey PNG, not RGBA";
    case SourceKind::Rgb: return "an RGB PNG without alpha, not RGBA";
  }
  return nullptr;
}
