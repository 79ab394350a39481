// The reference host's variable configuration: typed properties "Section:Key"
// (integer or bool) in named sections, the variable's data type, and whether
// its buffering is locked.
//
// Each configuration is reference counted and starts with count 0. Every call
// the page makes is recorded in the shared HostJournal, which can also make a
// chosen call fail. The host-side operations (put..., set..., value...) are
// not recorded and never fail on purpose.
#pragma once

#include "host/HostJournal.h"
#include "osdep/RefCounted.h"
#include "variable/dialog/DialogHost.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::host {

struct ConfigValue {
  enum class Type { Int, Bool };
  Type type = Type::Int;
  std::int32_t number = 0;
  bool flag = false;

  static ConfigValue ofInt(std::int32_t value) { return ConfigValue{Type::Int, value, false}; }
  static ConfigValue ofBool(bool value) { return ConfigValue{Type::Bool, 0, value}; }
  // "17", "true" or "false".
  std::string text() const;
};

struct ConfigProperty {
  std::string name;  // the part after the section's colon
  ConfigValue value;
};

struct ConfigSection {
  std::string name;
  std::vector<ConfigProperty> properties;  // in the order they were first set
};

class ReferenceConfiguration final
    : public brel::RefCountedImplementation<variable::dialog::VariableConfiguration,
                                            brel::RefCountedThreadSafePolicy> {
 public:
  // A new, empty configuration with count 0 (the caller takes the first
  // reference); a journal of its own unless one is given.
  static ReferenceConfiguration* create(std::shared_ptr<HostJournal> journal = nullptr);

  // What the page calls.
  std::int32_t getDefaultType(std::int32_t& typeCode, bool& isArray, char*& typeName) override;
  void getInt(const brel::AString& key, std::int32_t& value) override;
  void getBool(const brel::AString& key, bool& value) override;
  bool hasSection(const brel::AString& name) override;
  void clone(variable::dialog::VariableConfiguration*& copy) override;
  bool isBufferingLocked() override;
  void setInt(const brel::AString& key, const std::int32_t& value) override;
  void setBool(const brel::AString& key, const bool& value) override;

  // The host's side.
  void setDefaultType(std::int32_t typeCode, bool isArray);
  // The text getDefaultType hands out (a new runtime copy each call); without
  // one it hands out null.
  void setTypeName(const std::string& name) { typeName_ = name; }
  void clearTypeName() { typeName_.reset(); }
  void setDefaultTypeStatus(std::int32_t status) { defaultTypeStatus_ = status; }
  void setBufferingLocked(bool locked) { bufferingLocked_ = locked; }
  void putInt(const std::string& key, std::int32_t value) { put(key, ConfigValue::ofInt(value)); }
  void putBool(const std::string& key, bool value) { put(key, ConfigValue::ofBool(value)); }
  void put(const std::string& key, const ConfigValue& value);
  // Makes the section exist, also without properties.
  void addSection(const std::string& name);
  void removeProperty(const std::string& key);

  std::optional<ConfigValue> value(const std::string& key) const;
  std::optional<std::int32_t> intValue(const std::string& key) const;
  std::optional<bool> boolValue(const std::string& key) const;
  const std::vector<ConfigSection>& sections() const { return sections_; }
  std::int32_t typeCode() const { return typeCode_; }
  bool isArray() const { return isArray_; }
  const std::optional<std::string>& typeName() const { return typeName_; }
  bool bufferingLocked() const { return bufferingLocked_; }
  // Copies every property, section and type setting of other (not its number).
  void assignFrom(const ReferenceConfiguration& other);

  // 0 for the first configuration of a journal; clones count up.
  int objectNumber() const { return number_; }
  HostJournal& journal() { return *journal_; }
  const std::shared_ptr<HostJournal>& sharedJournal() const { return journal_; }
  std::int32_t referenceCount() const { return count(); }

  ~ReferenceConfiguration() override;

 private:
  explicit ReferenceConfiguration(std::shared_ptr<HostJournal> journal);
  ConfigSection* findSection(const std::string& name);
  const ConfigSection* findSection(const std::string& name) const;
  const ConfigValue& readValue(HostOperation operation, const brel::AString& key,
                               ConfigValue::Type type);

  std::shared_ptr<HostJournal> journal_;
  int number_;
  std::vector<ConfigSection> sections_;
  std::int32_t typeCode_ = 3;
  bool isArray_ = false;
  std::optional<std::string> typeName_;
  std::int32_t defaultTypeStatus_ = 0;
  bool bufferingLocked_ = false;
};

// Splits "Section:Key" at its first colon; a key without one has an empty section.
void SplitKey(const std::string& key, std::string& section, std::string& name);

}  // namespace qv::host
