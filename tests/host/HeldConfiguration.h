// A configuration of the reference host, held once for a test's scope.
#pragma once

#include "host/ReferenceConfiguration.h"

namespace qv::host::testing {

struct Held {
  Held() : config(ReferenceConfiguration::create()) { config->addRef(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { config->release(); }
  ReferenceConfiguration* operator->() const { return config; }
  ReferenceConfiguration& operator*() const { return *config; }
  ReferenceConfiguration* config;
};

}  // namespace qv::host::testing
