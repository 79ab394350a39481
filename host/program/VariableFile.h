// The variable file of the reference host: an INI file whose section
// [Variable] holds the data type (Type, Array, TypeName, BufferingLocked),
// whose sections [Network] and [Real-Time Features] hold the page's
// properties, and whose every key of any other section is the property
// "Section:Key". Section and key names are matched without regard to letter
// case, as in Windows INI files. The file is UTF-8, with or without a
// byte-order mark, or UTF-16 with one, as Windows tools write it.
//
// A value of the wrong form is refused when the file is read, naming the file
// and the line; the configuration is then left as it was. A key that the host
// does not know (in [Variable] or in one of the page's sections) is kept in
// the file, not used, and reported once. Writing changes only the lines whose
// values changed, in the file's own encoding, and replaces the file
// atomically: a reader sees the old file or the new one, never a part.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::host {

class ReferenceConfiguration;

class VariableFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class VariableFile {
 public:
  // The largest variable file that is read: 1 MiB.
  static constexpr std::size_t kLargestFile = std::size_t{1} << 20;

  // Reads the file into the configuration; throws VariableFileError. What is
  // reported about the file (a line each) is added to warnings when given.
  static void read(const std::string& path, ReferenceConfiguration& configuration,
                   std::vector<std::string>* warnings = nullptr);
  // Parses the bytes of the file called name.
  static void parse(const std::string& bytes, const std::string& name,
                    ReferenceConfiguration& configuration,
                    std::vector<std::string>* warnings = nullptr);
  // The configuration as the text of a new file.
  static std::string format(const ReferenceConfiguration& configuration);
  // The file's bytes with the configuration's values in them: the lines whose
  // values are the same stay as they are; keys and sections that are new are
  // added at the end of their section and of the file.
  static std::string merge(const std::string& bytes, const ReferenceConfiguration& configuration,
                           const std::string& name = "the file");
  // Writes the configuration into the file as it is now on the disk (merge),
  // or as a new file when there is none; throws VariableFileError. What is at
  // the path must be a variable file that could be read.
  static void write(const std::string& path, const ReferenceConfiguration& configuration);
  // The built-in sample: a numeric array with buffering on.
  static void loadSample(ReferenceConfiguration& configuration);
};

}  // namespace qv::host
