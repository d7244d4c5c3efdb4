// Decoding unstructured header text (RFC 2047 encoded words) to UTF-8.
#pragma once

#include <cstddef>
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
// - The text is valid UTF-8, at most kMaxDecodedBytesPerByte bytes for
//   each byte of `raw`.
// Control characters are kept as the message gives them: a control byte or
// a C1 character in the raw text, a byte Windows-1252 leaves undefined (its
// C1 control), and whatever an encoded word decodes to. Nothing else gives
// one. Making a file name of the text (naming::MakeSafeName) or a row
// (report::RowText) is another step's job; JSON escapes them and CSV quotes
// line breaks.
std::string DecodeHeaderText(std::string_view raw);

// The most bytes of text one byte of raw header text gives: a byte of an
// encoded word in some charsets (TSCII) is up to four characters of three
// bytes each in UTF-8; a raw byte outside words is at most three.
constexpr size_t kMaxDecodedBytesPerByte = 12;

} // namespace mail
