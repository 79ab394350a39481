// Internal to the registry: a store, one registry file as last read, kept up
// to date and changed.
//
// Every call reads the file first and parses it again when its bytes changed,
// so an edit takes effect at the next call; the file is not read at all when
// its change watch tells that it is as last read (changewatch.h). A missing
// file is an empty registry. What cannot be read is said on standard error
// once, not at every call: each unreadable line with the file's name and the
// line's number, once per change of the file, and a file that cannot be read
// at all (a link loop, a FIFO, a folder, a file too large), once until it can
// be read again. A change is read, made and written back under the folder's
// lock, and the bytes to write are parsed afresh and checked to hold what the
// change must leave before the file is replaced all at once (atomicfile.h).
#pragma once

#include "platform/linux/registry/changewatch.h"
#include "platform/linux/registry/document.h"
#include "platform/linux/registry/edits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qv_platform_internal::registry {

struct Store {
  std::string file;
  bool loaded = false;
  bool exists = false;
  std::unique_ptr<Document> doc;  // the file as last read or written
  std::uint64_t generation = 0;   // counts the documents the store has held
  int reported = 0;               // the failure to read said last, 0 for none
  FileWatch watch;
};

// Reads the file again (see Refresh).
LSTATUS Reload(Store& store);

// Brings the store's document up to the file's bytes; checkPath also looks up
// what the path names now (ChangeWatch::unchanged). The file is read again
// only when its change watch cannot tell that it is as last read.
inline LSTATUS Refresh(Store& store, bool checkPath = true) {
  if (store.loaded && ChangeWatch::instance().unchanged(store.watch, store.file, checkPath))
    return ERROR_SUCCESS;
  return Reload(store);
}

// What an edit answers when it found nothing to change.
constexpr LSTATUS kUnchanged = -1;

// Reads, changes and writes back the store's file under the folder's lock.
// `edit` plans a change of the document it is given and answers
// ERROR_SUCCESS, an error (nothing is written) or kUnchanged (nothing is
// written, and Modify answers ERROR_SUCCESS). A change that the bytes to
// write would not hold is refused with ERROR_CANTWRITE.
LSTATUS Modify(Store& store, const std::function<LSTATUS(const Document&, Change&)>& edit);

}  // namespace qv_platform_internal::registry
