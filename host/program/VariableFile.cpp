#include "host/program/VariableFile.h"

#include "host/ReferenceConfiguration.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace qv::host {

namespace {

const char kVariableSection[] = "Variable";

// Properties whose form the page relies on.
struct KnownKey {
  const char* key;
  ConfigValue::Type type;
};
const KnownKey kKnownKeys[] = {
    {"Network:UseBuffering", ConfigValue::Type::Bool},
    {"Network:SingleWriter", ConfigValue::Type::Bool},
    {"Network:BuffSize", ConfigValue::Type::Int},
    {"Network:ElemSize", ConfigValue::Type::Int},
    {"Network:PointsPerWaveform", ConfigValue::Type::Int},
    {"Real-Time Features:ArrayLength", ConfigValue::Type::Int},
    {"Real-Time Features:DatapointsInWaveform", ConfigValue::Type::Int},
};

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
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

class Parser {
 public:
  Parser(const std::string& name, ReferenceConfiguration& target) : name_(name), target_(target) {}

  void line(const std::string& raw, int number) {
    number_ = number;
    const std::string text = Trim(raw);
    if (text.empty()) return;
    sawAnything_ = true;
    if (text[0] == ';' || text[0] == '#') return;
    if (text[0] == '[') return header(text);
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) fail("expected [Section] or Key=Value, found \"" + text + "\"");
    if (section_.empty()) fail("key outside of any section");
    const std::string key = Trim(text.substr(0, equals));
    const std::string value = Trim(text.substr(equals + 1));
    if (key.empty()) fail("empty key");
    if (!seen_.insert(section_ + ":" + key).second)
      fail("duplicate key \"" + key + "\" in [" + section_ + "]");
    if (section_ == kVariableSection) {
      variableKey(key, value);
    } else {
      property(section_ + ":" + key, value);
    }
  }

  void finish() {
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

  void header(const std::string& text) {
    if (text.back() != ']') fail("section header without closing ]");
    const std::string name = Trim(text.substr(1, text.size() - 2));
    if (name.empty()) fail("empty section name");
    if (name.find(':') != std::string::npos) fail("section name \"" + name + "\" holds a colon");
    section_ = name;
    if (name == kVariableSection) {
      if (!sawVariable_) variableLine_ = number_;
      sawVariable_ = true;
    } else {
      target_.addSection(name);
    }
  }

  void variableKey(const std::string& key, const std::string& value) {
    if (key == "Type") {
      std::int32_t code = 0;
      if (!ParseInt(value, code)) fail("Type must be an integer, found \"" + value + "\"");
      target_.setDefaultType(code, target_.isArray());
      sawType_ = true;
    } else if (key == "Array") {
      bool isArray = false;
      if (!ParseBool(value, isArray)) fail("Array must be true or false, found \"" + value + "\"");
      target_.setDefaultType(target_.typeCode(), isArray);
    } else if (key == "TypeName") {
      target_.setTypeName(value);
    } else if (key == "BufferingLocked") {
      bool locked = false;
      if (!ParseBool(value, locked))
        fail("BufferingLocked must be true or false, found \"" + value + "\"");
      target_.setBufferingLocked(locked);
    } else {
      fail("unknown key \"" + key + "\" in [Variable]");
    }
  }

  void property(const std::string& key, const std::string& value) {
    for (const KnownKey& known : kKnownKeys) {
      if (key != known.key) continue;
      if (known.type == ConfigValue::Type::Bool) {
        bool flag = false;
        if (!ParseBool(value, flag)) fail(key + " must be true or false, found \"" + value + "\"");
        target_.putBool(key, flag);
      } else {
        std::int32_t number = 0;
        if (!ParseInt(value, number))
          fail(key + " must be a 32-bit integer, found \"" + value + "\"");
        target_.putInt(key, number);
      }
      return;
    }
    std::int32_t number = 0;
    if (ParseInt(value, number)) return target_.putInt(key, number);
    const std::string word = Lower(value);
    if (word == "true" || word == "false") return target_.putBool(key, word == "true");
    fail(key + " must be an integer, true or false, found \"" + value + "\"");
  }

  std::string name_;
  ReferenceConfiguration& target_;
  std::string section_;
  std::set<std::string> seen_;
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

}  // namespace

void VariableFile::parse(const std::string& text, const std::string& name,
                         ReferenceConfiguration& configuration) {
  Scratch scratch;
  scratch.configuration->setDefaultType(0, false);
  Parser parser(name, *scratch.configuration);
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (line.find('\0') != std::string::npos)
      throw VariableFileError(name + ":" + std::to_string(number) + ": the line holds a NUL byte");
    parser.line(line, number);
  }
  parser.finish();
  configuration.assignFrom(*scratch.configuration);
}

void VariableFile::read(const std::string& path, ReferenceConfiguration& configuration) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error))
    throw VariableFileError("cannot read " + path + ": it is a directory");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw VariableFileError("cannot open " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw VariableFileError("cannot read " + path + ": " + std::strerror(errno));
  parse(text.str(), path, configuration);
}

std::string VariableFile::format(const ReferenceConfiguration& configuration) {
  std::ostringstream text;
  text << "[Variable]\n";
  text << "Type=" << configuration.typeCode() << "\n";
  text << "Array=" << (configuration.isArray() ? "true" : "false") << "\n";
  if (configuration.typeName()) text << "TypeName=" << *configuration.typeName() << "\n";
  text << "BufferingLocked=" << (configuration.bufferingLocked() ? "true" : "false") << "\n";
  for (const ConfigSection& section : configuration.sections()) {
    text << "\n[" << section.name << "]\n";
    for (const ConfigProperty& property : section.properties)
      text << property.name << "=" << property.value.text() << "\n";
  }
  return text.str();
}

void VariableFile::write(const std::string& path, const ReferenceConfiguration& configuration) {
  const std::string text = format(configuration);
  // QSaveFile writes a temporary file beside the target and renames it over
  // the target only when everything was written.
  QSaveFile file(QString::fromLocal8Bit(path.c_str()));
  if (!file.open(QIODevice::WriteOnly))
    throw VariableFileError("cannot write " + path + ": " + file.errorString().toStdString());
  const QByteArray bytes(text.data(), static_cast<int>(text.size()));
  if (file.write(bytes) != bytes.size() || !file.commit())
    throw VariableFileError("cannot write " + path + ": " + file.errorString().toStdString());
}

void VariableFile::loadSample(ReferenceConfiguration& configuration) {
  parse("[Variable]\n"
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
