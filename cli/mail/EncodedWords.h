// Decoding unstructured header text (RFC 2047 encoded words) to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace mail {

// The text of an unstructured header value (Subject, Comments, a display
// name) as UTF-8:
// - Encoded words "=?charset?B|Q?text?=" are decoded, charset names in any
//   case and with an RFC 2231 language suffix ("utf-8*pt") allowed; a word
//   need not stand apart from the text around it.
// - The whitespace between two adjacent encoded words is dropped, and the
//   bytes of adjacent words in the same charset are converted together, so
//   a character split across two words comes out whole.
// - A word whose charset is unknown here, or that is malformed (bad
//   base64, a bad Q escape, no "?="), is kept as it stands.
// - Bytes invalid in the word's charset come out as the converter's
//   replacement character (U+FFFD).
// - Text outside encoded words: each valid UTF-8 sequence is kept, every
//   other byte is read as Windows-1252 (the usual charset of raw 8-bit
//   headers).
// Control characters are kept; making a file name of the text is another
// step's job.
std::string DecodeHeaderText(std::string_view raw);

} // namespace mail
