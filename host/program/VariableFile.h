// The variable file of the reference host: an INI file whose section
// [Variable] holds the data type (Type, Array, TypeName, BufferingLocked) and
// whose every other key is the property "Section:Key".
//
// A value of the wrong form is refused when the file is read, naming the file
// and the line; the configuration is then left as it was. Writing replaces the
// file atomically: a reader sees the old file or the new one, never a part.
#pragma once

#include <stdexcept>
#include <string>

namespace qv::host {

class ReferenceConfiguration;

class VariableFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VariableFile {
 public:
  // Reads the file into the configuration; throws VariableFileError.
  static void read(const std::string& path, ReferenceConfiguration& configuration);
  // Parses text that came from the file called name.
  static void parse(const std::string& text, const std::string& name,
                    ReferenceConfiguration& configuration);
  // The configuration as the file's text.
  static std::string format(const ReferenceConfiguration& configuration);
  // Replaces the file atomically; throws VariableFileError.
  static void write(const std::string& path, const ReferenceConfiguration& configuration);
  // The built-in sample: a numeric array with buffering on.
  static void loadSample(ReferenceConfiguration& configuration);
};

}  // namespace qv::host
