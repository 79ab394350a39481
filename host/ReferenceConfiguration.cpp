#include "host/ReferenceConfiguration.h"

#include "host/RuntimeHeap.h"
#include "osdep/Exception.h"
#include "platform/win32.h"

#include <algorithm>
#include <vector>

namespace qv::host {

namespace {

const char kSourceFile[] = "host\\ReferenceConfiguration";

std::string Text(const brel::AString& text) { return std::string(text.begin(), text.end()); }

// UTF-8 text in the system's ANSI code page, as a host hands narrow text to a
// page; a character the code page cannot hold becomes its best fit or "?".
std::string ToAnsi(const std::string& utf8) {
  if (utf8.empty()) return utf8;
  const int length = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::vector<WCHAR> wide(static_cast<std::size_t>(units));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), units, ansi.data(), bytes, nullptr, nullptr);
  return ansi;
}

}  // namespace

std::string ConfigValue::text() const {
  if (type == Type::Bool) return flag ? "true" : "false";
  return std::to_string(number);
}

void SplitKey(const std::string& key, std::string& section, std::string& name) {
  const std::size_t colon = key.find(':');
  if (colon == std::string::npos) {
    section.clear();
    name = key;
    return;
  }
  section = key.substr(0, colon);
  name = key.substr(colon + 1);
}

ReferenceConfiguration* ReferenceConfiguration::create(std::shared_ptr<HostJournal> journal) {
  if (!journal) journal = std::make_shared<HostJournal>();
  return new ReferenceConfiguration(std::move(journal));
}

ReferenceConfiguration::ReferenceConfiguration(std::shared_ptr<HostJournal> journal)
    : journal_(std::move(journal)), number_(journal_->newObjectNumber()) {
  journal_->objectCreated();
}

ReferenceConfiguration::~ReferenceConfiguration() { journal_->objectDestroyed(); }

std::int32_t ReferenceConfiguration::getDefaultType(std::int32_t& typeCode, bool& isArray,
                                                    char*& typeName) {
  journal_->enter(number_, HostOperation::GetDefaultType);
  char* name = typeName_ ? NewRuntimeText(ToAnsi(*typeName_)) : nullptr;
  typeCode = typeCode_;
  isArray = isArray_;
  typeName = name;
  journal_->setLastValue(std::to_string(typeCode_) + (isArray_ ? ",array" : ""));
  return defaultTypeStatus_;
}

const ConfigValue& ReferenceConfiguration::readValue(HostOperation operation,
                                                     const brel::AString& key,
                                                     ConfigValue::Type type) {
  const std::string k = Text(key);
  journal_->enter(number_, operation, k);
  std::string sectionName, name;
  SplitKey(k, sectionName, name);
  const ConfigSection* section = findSection(sectionName);
  if (section) {
    for (const ConfigProperty& property : section->properties) {
      if (property.name != name) continue;
      // A property read as the other type is the host's failure, not a missing one.
      if (property.value.type != type) QV_THROW(brel::exception::InvalidArgument());
      journal_->setLastValue(property.value.text());
      return property.value;
    }
  }
  QV_THROW(brel::exception::NotFound());
}

void ReferenceConfiguration::getInt(const brel::AString& key, std::int32_t& value) {
  value = readValue(HostOperation::GetInt, key, ConfigValue::Type::Int).number;
}

void ReferenceConfiguration::getBool(const brel::AString& key, bool& value) {
  value = readValue(HostOperation::GetBool, key, ConfigValue::Type::Bool).flag;
}

bool ReferenceConfiguration::hasSection(const brel::AString& name) {
  const std::string n = Text(name);
  journal_->enter(number_, HostOperation::HasSection, n);
  const bool present = findSection(n) != nullptr;
  journal_->setLastValue(present ? "true" : "false");
  return present;
}

void ReferenceConfiguration::clone(variable::dialog::VariableConfiguration*& copy) {
  journal_->enter(number_, HostOperation::Clone);
  ReferenceConfiguration* made = create(journal_);
  made->assignFrom(*this);
  made->addRef();
  journal_->setLastValue("#" + std::to_string(made->number_));
  copy = made;
}

bool ReferenceConfiguration::isBufferingLocked() {
  journal_->enter(number_, HostOperation::IsBufferingLocked);
  journal_->setLastValue(bufferingLocked_ ? "true" : "false");
  return bufferingLocked_;
}

void ReferenceConfiguration::setInt(const brel::AString& key, const std::int32_t& value) {
  const std::string k = Text(key);
  journal_->enter(number_, HostOperation::SetInt, k, std::to_string(value));
  putInt(k, value);
}

void ReferenceConfiguration::setBool(const brel::AString& key, const bool& value) {
  const std::string k = Text(key);
  journal_->enter(number_, HostOperation::SetBool, k, value ? "true" : "false");
  putBool(k, value);
}

void ReferenceConfiguration::setDefaultType(std::int32_t typeCode, bool isArray) {
  typeCode_ = typeCode;
  isArray_ = isArray;
}

void ReferenceConfiguration::put(const std::string& key, const ConfigValue& value) {
  std::string sectionName, name;
  SplitKey(key, sectionName, name);
  addSection(sectionName);
  ConfigSection* section = findSection(sectionName);
  for (ConfigProperty& property : section->properties) {
    if (property.name == name) {
      property.value = value;
      return;
    }
  }
  section->properties.push_back(ConfigProperty{name, value});
}

void ReferenceConfiguration::addSection(const std::string& name) {
  if (!findSection(name)) sections_.push_back(ConfigSection{name, {}});
}

void ReferenceConfiguration::removeProperty(const std::string& key) {
  std::string sectionName, name;
  SplitKey(key, sectionName, name);
  ConfigSection* section = findSection(sectionName);
  if (!section) return;
  auto& properties = section->properties;
  properties.erase(std::remove_if(properties.begin(), properties.end(),
                                  [&](const ConfigProperty& p) { return p.name == name; }),
                   properties.end());
}

std::optional<ConfigValue> ReferenceConfiguration::value(const std::string& key) const {
  std::string sectionName, name;
  SplitKey(key, sectionName, name);
  const ConfigSection* section = findSection(sectionName);
  if (!section) return std::nullopt;
  for (const ConfigProperty& property : section->properties)
    if (property.name == name) return property.value;
  return std::nullopt;
}

std::optional<std::int32_t> ReferenceConfiguration::intValue(const std::string& key) const {
  auto found = value(key);
  if (!found || found->type != ConfigValue::Type::Int) return std::nullopt;
  return found->number;
}

std::optional<bool> ReferenceConfiguration::boolValue(const std::string& key) const {
  auto found = value(key);
  if (!found || found->type != ConfigValue::Type::Bool) return std::nullopt;
  return found->flag;
}

void ReferenceConfiguration::assignFrom(const ReferenceConfiguration& other) {
  sections_ = other.sections_;
  typeCode_ = other.typeCode_;
  isArray_ = other.isArray_;
  typeName_ = other.typeName_;
  defaultTypeStatus_ = other.defaultTypeStatus_;
  bufferingLocked_ = other.bufferingLocked_;
}

ConfigSection* ReferenceConfiguration::findSection(const std::string& name) {
  for (ConfigSection& section : sections_)
    if (section.name == name) return &section;
  return nullptr;
}

const ConfigSection* ReferenceConfiguration::findSection(const std::string& name) const {
  for (const ConfigSection& section : sections_)
    if (section.name == name) return &section;
  return nullptr;
}

}  // namespace qv::host
