#include "host/program/VariableFile.h"

#include <charconv>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "host/ReferenceConfiguration.h"
#include "host/program/FileAccess.h"
#include "host/program/IniDocument.h"
#include "host/program/TextEncoding.h"

namespace qv::host {

namespace {

const char kVariableSection[] = "Variable";

// The properties the page reads, by section, with the form it relies on.
struct KnownKey {
  const char* section;
  const char* name;
  ConfigValue::Type type;
};
const KnownKey kKnownKeys[] = {
    {"Network", "UseBuffering", ConfigValue::Type::Bool},
    {"Network", "SingleWriter", ConfigValue::Type::Bool},
    {"Network", "BuffSize", ConfigValue::Type::Int},
    {"Network", "ElemSize", ConfigValue::Type::Int},
    {"Network", "PointsPerWaveform", ConfigValue::Type::Int},
    {"Real-Time Features", "ArrayLength", ConfigValue::Type::Int},
    {"Real-Time Features", "DatapointsInWaveform", ConfigValue::Type::Int},
};

// The sections whose keys the host knows; any other key in them is reported.
const char* const kKnownSections[] = {kVariableSection, "Network", "Real-Time Features"};

const char* KnownSection(const std::string& name) {
  for (const char* known : kKnownSections)
    if (SameName(name, known)) return known;
  return nullptr;
}

const KnownKey* FindKnownKey(const std::string& section, const std::string& name) {
  for (const KnownKey& known : kKnownKeys)
    if (SameName(section, known.section) && SameName(name, known.name)) return &known;
  return nullptr;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool ParseInt(const std::string& text, std::int32_t& value) {
  if (text.empty()) return false;
  std::int32_t parsed = 0;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(text.data(), end, parsed);
  if (error != std::errc() || at != end) return false;
  value = parsed;
  return true;
}

// true/false, yes/no, on/off and 1/0, in any letter case.
bool ParseBool(const std::string& text, bool& value) {
  const std::string word = Lower(text);
  if (word == "true" || word == "yes" || word == "on" || word == "1") {
    value = true;
    return true;
  }
  if (word == "false" || word == "no" || word == "off" || word == "0") {
    value = false;
    return true;
  }
  return false;
}

// Whether a value written as text means the value, so that a line whose value
// did not change keeps the person's spelling ("yes", "+5").
bool Means(const std::string& text, const ConfigValue& value) {
  if (value.type == ConfigValue::Type::Bool) {
    bool flag = false;
    return ParseBool(text, flag) && flag == value.flag;
  }
  std::int32_t number = 0;
  return ParseInt(text, number) && number == value.number;
}

class Parser {
 public:
  Parser(const std::string& name, ReferenceConfiguration& target,
         std::vector<std::string>* warnings)
      : name_(name), target_(target), warnings_(warnings) {}

  void run(const IniDocument& document) {
    const std::vector<IniLine>& lines = document.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      number_ = static_cast<int>(i + 1);
      line(lines[i]);
    }
    if (!sawAnything_) fail0("the file is empty");
    if (!sawVariable_) fail0("no [Variable] section");
    if (!sawType_) {
      number_ = variableLine_;
      fail("[Variable] has no Type");
    }
  }

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw VariableFileError(name_ + ":" + std::to_string(number_) + ": " + message);
  }
  [[noreturn]] void fail0(const std::string& message) const {
    throw VariableFileError(name_ + ": " + message);
  }
  void warn(const std::string& message) const {
    if (warnings_) warnings_->push_back(name_ + ":" + std::to_string(number_) + ": " + message);
  }

  void line(const IniLine& line) {
    if (line.text.find('\0') != std::string::npos) fail("the line holds a NUL byte");
    if (line.kind == IniLine::Kind::Blank) return;
    sawAnything_ = true;
    switch (line.kind) {
      case IniLine::Kind::Comment:
      case IniLine::Kind::Blank:
        return;
      case IniLine::Kind::Section:
        return header(line);
      case IniLine::Kind::Other:
        fail("expected [Section] or Key=Value, found " + Quoted(TrimBlanks(line.text)));
      case IniLine::Kind::Key:
        break;
    }
    if (section_.empty()) fail("key outside of any section");
    if (line.name.empty()) fail("empty key");
    if (!seen_.insert(Lower(section_ + ":" + line.name)).second)
      fail("duplicate key " + Quoted(line.name) + " in [" + Excerpt(section_) + "]");
    const std::string value = line.value();
    if (section_ == kVariableSection) return variableKey(line.name, value);
    if (const KnownKey* known = FindKnownKey(section_, line.name)) return knownKey(*known, value);
    if (KnownSection(section_)) return unknownKey(line.name);
    property(section_ + ":" + line.name, value);
  }

  void header(const IniLine& line) {
    const std::string text = TrimBlanks(line.text);
    if (text.back() != ']') fail("section header without closing ]");
    if (line.name.empty()) fail("empty section name");
    if (line.name.find(':') != std::string::npos)
      fail("section name " + Quoted(line.name) + " holds a colon");
    // A section is named as the host knows it, or as it was first written.
    if (const char* known = KnownSection(line.name)) {
      section_ = known;
    } else {
      const std::string key = Lower(line.name);
      auto found = spellings_.find(key);
      if (found == spellings_.end()) found = spellings_.emplace(key, line.name).first;
      section_ = found->second;
    }
    if (section_ == kVariableSection) {
      if (!sawVariable_) variableLine_ = number_;
      sawVariable_ = true;
    } else {
      target_.addSection(section_);
    }
  }

  void variableKey(const std::string& key, const std::string& value) {
    if (SameName(key, "Type")) {
      std::int32_t code = 0;
      if (!ParseInt(value, code)) fail("Type must be an integer, found " + Quoted(value));
      target_.setDefaultType(code, target_.isArray());
      sawType_ = true;
    } else if (SameName(key, "Array")) {
      bool isArray = false;
      if (!ParseBool(value, isArray)) fail("Array must be true or false, found " + Quoted(value));
      target_.setDefaultType(target_.typeCode(), isArray);
    } else if (SameName(key, "TypeName")) {
      // An empty name is no name.
      if (value.empty()) {
        target_.clearTypeName();
      } else {
        target_.setTypeName(value);
      }
    } else if (SameName(key, "BufferingLocked")) {
      bool locked = false;
      if (!ParseBool(value, locked))
        fail("BufferingLocked must be true or false, found " + Quoted(value));
      target_.setBufferingLocked(locked);
    } else {
      unknownKey(key);
    }
  }

  void unknownKey(const std::string& key) {
    warn("unknown key " + Quoted(key) + " in [" + section_ + "] is kept but not used");
  }

  void knownKey(const KnownKey& known, const std::string& value) {
    const std::string key = std::string(known.section) + ":" + known.name;
    if (known.type == ConfigValue::Type::Bool) {
      bool flag = false;
      if (!ParseBool(value, flag)) fail(key + " must be true or false, found " + Quoted(value));
      target_.putBool(key, flag);
    } else {
      std::int32_t number = 0;
      if (!ParseInt(value, number)) fail(key + " must be a 32-bit integer, found " + Quoted(value));
      target_.putInt(key, number);
    }
  }

  void property(const std::string& key, const std::string& value) {
    std::int32_t number = 0;
    if (ParseInt(value, number)) return target_.putInt(key, number);
    const std::string word = Lower(value);
    if (word == "true" || word == "false") return target_.putBool(key, word == "true");
    fail(Excerpt(key) + " must be an integer, true or false, found " + Quoted(value));
  }

  std::string name_;
  ReferenceConfiguration& target_;
  std::vector<std::string>* warnings_;
  std::string section_;
  std::set<std::string> seen_;
  std::map<std::string, std::string> spellings_;  // of the sections the host does not know
  int number_ = 0;
  int variableLine_ = 0;
  bool sawAnything_ = false;
  bool sawVariable_ = false;
  bool sawType_ = false;
};

// Holds one reference to a configuration of its own for the scope.
struct Scratch {
  Scratch() : configuration(ReferenceConfiguration::create()) { configuration->addRef(); }
  ~Scratch() { configuration->release(); }
  ReferenceConfiguration* configuration;
};

DecodedText Decode(const std::string& bytes, const std::string& name) {
  try {
    return DecodeText(bytes);
  } catch (const TextEncodingError& error) {
    throw VariableFileError(name + ": " + error.what());
  }
}

// Sets the key unless its line already says the same.
void Update(IniDocument& document, const std::string& section, const std::string& key,
            const ConfigValue& value) {
  const std::size_t at = document.find(section, key);
  if (at != IniLine::npos && Means(document.lines()[at].value(), value)) return;
  document.set(section, key, value.text());
}

}  // namespace

void VariableFile::parse(const std::string& bytes, const std::string& name,
                         ReferenceConfiguration& configuration,
                         std::vector<std::string>* warnings) {
  Scratch scratch;
  scratch.configuration->setDefaultType(0, false);
  std::vector<std::string> found;
  Parser(name, *scratch.configuration, &found).run(IniDocument::parse(Decode(bytes, name).utf8));
  configuration.assignFrom(*scratch.configuration);
  if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
}

void VariableFile::read(const std::string& path, ReferenceConfiguration& configuration,
                        std::vector<std::string>* warnings) {
  try {
    parse(ReadRegularFile(path, kLargestFile), path, configuration, warnings);
  } catch (const FileAccessError& error) {
    throw VariableFileError(error.what());
  } catch (const std::bad_alloc&) {
    throw VariableFileError("cannot read " + path + ": not enough memory");
  }
}

std::string VariableFile::format(const ReferenceConfiguration& configuration) {
  std::string text = "[Variable]\n";
  text += "Type=" + std::to_string(configuration.typeCode()) + "\n";
  text += std::string("Array=") + (configuration.isArray() ? "true" : "false") + "\n";
  if (configuration.typeName()) text += "TypeName=" + *configuration.typeName() + "\n";
  text +=
      std::string("BufferingLocked=") + (configuration.bufferingLocked() ? "true" : "false") + "\n";
  for (const ConfigSection& section : configuration.sections()) {
    text += "\n[" + section.name + "]\n";
    for (const ConfigProperty& property : section.properties)
      text += property.name + "=" + property.value.text() + "\n";
  }
  return text;
}

std::string VariableFile::merge(const std::string& bytes,
                                const ReferenceConfiguration& configuration,
                                const std::string& name) {
  const DecodedText decoded = Decode(bytes, name);
  IniDocument document = IniDocument::parse(decoded.utf8);
  document.addSection(kVariableSection);
  Update(document, kVariableSection, "Type", ConfigValue::ofInt(configuration.typeCode()));
  // Keys at their default stay out of a file that does not hold them.
  if (configuration.isArray() || document.find(kVariableSection, "Array") != IniLine::npos)
    Update(document, kVariableSection, "Array", ConfigValue::ofBool(configuration.isArray()));
  if (configuration.typeName()) {
    const std::size_t at = document.find(kVariableSection, "TypeName");
    if (at == IniLine::npos || document.lines()[at].value() != *configuration.typeName())
      document.set(kVariableSection, "TypeName", *configuration.typeName());
  }
  if (configuration.bufferingLocked() ||
      document.find(kVariableSection, "BufferingLocked") != IniLine::npos)
    Update(document, kVariableSection, "BufferingLocked",
           ConfigValue::ofBool(configuration.bufferingLocked()));
  for (const ConfigSection& section : configuration.sections()) {
    document.addSection(section.name);
    for (const ConfigProperty& property : section.properties)
      Update(document, section.name, property.name, property.value);
  }
  return EncodeText(document.text(), decoded.encoding);
}

void VariableFile::write(const std::string& path, const ReferenceConfiguration& configuration) {
  try {
    // What is there is kept, and must be a file that could be read: a folder,
    // a FIFO or a file too large is not replaced.
    std::string bytes;
    if (PathExists(path)) {
      try {
        bytes = merge(ReadRegularFile(path, kLargestFile), configuration, path);
      } catch (const FileAccessError& error) {
        throw FileAccessError("write", path, error.reason());
      }
    } else {
      bytes = format(configuration);
    }
    ReplaceFile(path, bytes);
  } catch (const FileAccessError& error) {
    throw VariableFileError(error.what());
  } catch (const std::bad_alloc&) {
    throw VariableFileError("cannot write " + path + ": not enough memory");
  }
}

void VariableFile::loadSample(ReferenceConfiguration& configuration) {
  parse(
      "[Variable]\n"
      "Type=3\n"
      "Array=true\n"
      "TypeName=Int32\n"
      "BufferingLocked=false\n"
      "\n"
      "[Network]\n"
      "UseBuffering=true\n"
      "BuffSize=8\n"
      "ElemSize=16\n"
      "SingleWriter=false\n"
      "\n"
      "[Real-Time Features]\n"
      "ArrayLength=4\n",
      "built-in sample", configuration);
}

}  // namespace qv::host
