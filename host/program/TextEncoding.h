// The encodings a person's text file may have on either system: UTF-8 with
// or without a byte-order mark (Notepad writes one), or UTF-16 with one, in
// either byte order (as Windows tools write them).
#pragma once

#include <stdexcept>
#include <string>

namespace qv::host {

enum class TextEncoding { Utf8, Utf8WithMark, Utf16Le, Utf16Be };

class TextEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DecodedText {
  std::string utf8;  // without the byte-order mark
  TextEncoding encoding = TextEncoding::Utf8;
};

// The text of the file's bytes as UTF-8, and the encoding they had; throws
// TextEncodingError for UTF-16 that is broken (an odd length, a lone
// surrogate).
DecodedText DecodeText(const std::string& bytes);
// UTF-8 text as bytes of the encoding, with its byte-order mark.
std::string EncodeText(const std::string& utf8, TextEncoding encoding);

}  // namespace qv::host
