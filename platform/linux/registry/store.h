// Internal to the registry: a store, one registry file as last read, kept up
// to date and changed.
//
// Every call reads the file first and parses it again when its bytes changed,
// so an edit takes effect at the next call (and unreadable lines are reported
// on standard error, with the file's name and the line's number, once per
// change, not at every call); the file is not read at all when its change
// watch tells that it is as last read (changewatch.h). A missing file is an
// empty registry. A change is read, made and written back under the folder's
// lock, the file replaced all at once (atomicfile.h); a file that cannot be
// decoded refuses changes (ERROR_BADDB) rather than being replaced.
#pragma once

#include "platform/linux/registry/changewatch.h"
#include "platform/linux/registry/document.h"

#include <functional>
#include <string>

namespace qv_platform_internal::registry {

struct Store {
  std::string file;
  bool loaded = false;
  bool exists = false;
  std::string bytes;  // the file as last read or written
  Document doc;
  FileWatch watch;
};

// Brings the store's document up to the file's bytes; checkPath also looks up
// what the path names now (ChangeWatch::unchanged).
LSTATUS Refresh(Store& store, bool checkPath = true);

// What an edit answers when it found nothing to change.
constexpr LSTATUS kUnchanged = -1;

// Reads, changes and writes back the store's file under the folder's lock.
// `edit` changes the document it is given and answers ERROR_SUCCESS, an error
// (nothing is written) or kUnchanged (nothing is written, and Modify answers
// ERROR_SUCCESS).
LSTATUS Modify(Store& store, const std::function<LSTATUS(Document&)>& edit);

}  // namespace qv_platform_internal::registry
