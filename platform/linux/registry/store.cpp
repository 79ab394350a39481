// A registry file as last read, kept up to date and changed (store.h).
#include "platform/linux/registry/store.h"

#include "platform/linux/registry/atomicfile.h"
#include "platform/linux/registry/format.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace qv_platform_internal::registry {

namespace {

void Report(const std::string& file, const std::vector<LineReport>& reports) {
  for (const LineReport& r : reports) {
    std::fprintf(stderr, "%s:%zu: line ignored: %s\n", file.c_str(), r.line, r.reason.c_str());
  }
  if (!reports.empty()) std::fflush(stderr);
}

}  // namespace

// The file is parsed again only when its bytes are not the ones last read.
// Comparing the bytes, rather than the file's times, also sees an edit made in
// place within one tick of the file system's clock.
LSTATUS Refresh(Store& store, bool checkPath) {
  ChangeWatch& watch = ChangeWatch::instance();
  if (store.loaded && watch.unchanged(store.watch, store.file, checkPath)) return ERROR_SUCCESS;
  std::string bytes;
  int error = 0;
  bool exists = true;
  if (!watch.readWhole(store.watch, store.file, bytes, error)) {
    if (error != ENOENT) {
      store.loaded = false;
      return ErrorOfErrno(error, ERROR_CANTREAD);
    }
    exists = false;
  }
  if (store.loaded && exists == store.exists && bytes == store.bytes) return ERROR_SUCCESS;
  if (exists) {
    std::vector<LineReport> reports;
    store.doc = Parse(bytes, reports);
    Report(store.file, reports);
  } else {
    store.doc = EmptyDocument();
  }
  store.exists = exists;
  store.bytes = std::move(bytes);
  store.loaded = true;
  return ERROR_SUCCESS;
}

LSTATUS Modify(Store& store, const std::function<LSTATUS(Document&)>& edit) {
  const std::string target = WriteTarget(store.file);
  FolderLock lock(FolderOf(target));
  if (lock.error() != 0) return ErrorOfErrno(lock.error(), ERROR_CANTWRITE);
  LSTATUS status = Refresh(store);
  if (status != ERROR_SUCCESS) return status;
  Document changed = store.doc;
  status = edit(changed);
  if (status == kUnchanged) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  if (changed.undecodable) return ERROR_BADDB;
  std::string bytes = Serialize(changed);
  status = ReplaceFile(target, bytes, lock.fd());
  if (status != ERROR_SUCCESS) return status;
  store.doc = std::move(changed);
  store.bytes = std::move(bytes);
  store.exists = true;
  return ERROR_SUCCESS;
}

}  // namespace qv_platform_internal::registry
