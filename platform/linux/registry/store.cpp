// A registry file as last read, kept up to date and changed (store.h).
#include "platform/linux/registry/store.h"

#include "platform/linux/registry/atomicfile.h"
#include "platform/linux/registry/format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace qv_platform_internal::registry {

namespace {

void Report(const std::string& file, const std::vector<LineReport>& reports) {
  for (const LineReport& r : reports) {
    std::fprintf(stderr, "%s:%zu: line ignored: %s\n", file.c_str(), r.line, r.reason.c_str());
  }
  if (!reports.empty()) std::fflush(stderr);
}

// Says once why the file cannot be read at all.
void ReportUnreadable(Store& store, int error) {
  if (store.reported == error) return;
  store.reported = error;
  const char* why = error == kNotAFile   ? "it is not a regular file"
                    : error == kTooLarge ? "it is larger than 1 GiB"
                                         : std::strerror(error);
  std::fprintf(stderr, "%s: registry file not read: %s; its settings are not used\n",
               store.file.c_str(), why);
  std::fflush(stderr);
}

void Hold(Store& store, std::unique_ptr<Document> doc, bool exists) {
  store.doc = std::move(doc);
  store.exists = exists;
  store.loaded = true;
  ++store.generation;
}

}  // namespace

// The file is parsed again only when its bytes are not the ones last read.
// Comparing the bytes, rather than the file's times, also sees an edit made in
// place within one tick of the file system's clock.
LSTATUS Reload(Store& store) {
  ChangeWatch& watch = ChangeWatch::instance();
  std::string bytes;
  int error = 0;
  bool exists = true;
  if (!watch.readWhole(store.watch, store.file, kMaxFileSize, bytes, error)) {
    if (error != ENOENT) {
      store.loaded = false;
      ReportUnreadable(store, error);
      return ErrorOfErrno(error, ERROR_CANTREAD);
    }
    exists = false;
  }
  store.reported = 0;
  if (store.loaded && exists == store.exists && (!exists || bytes == store.doc->text))
    return ERROR_SUCCESS;
  if (exists && store.doc) {
    // Parsed into the room of the document it replaces; until that is done
    // the store holds nothing, should memory run out on the way.
    std::vector<LineReport> reports;
    store.loaded = false;
    Reparse(*store.doc, bytes, reports);
    Report(store.file, reports);
    store.exists = true;
    store.loaded = true;
    ++store.generation;
  } else if (exists) {
    std::vector<LineReport> reports;
    std::unique_ptr<Document> doc = Parse(std::move(bytes), reports);
    Report(store.file, reports);
    Hold(store, std::move(doc), true);
  } else {
    Hold(store, EmptyDocument(), false);
  }
  return ERROR_SUCCESS;
}

LSTATUS Modify(Store& store, const std::function<LSTATUS(const Document&, Change&)>& edit) {
  const std::string target = WriteTarget(store.file);
  FolderLock lock(FolderOf(target));
  if (lock.error() != 0) return ErrorOfErrno(lock.error(), ERROR_CANTWRITE);
  LSTATUS status = Refresh(store);
  if (status != ERROR_SUCCESS) return status;
  Change change;
  status = edit(*store.doc, change);
  if (status == kUnchanged) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  status = CheckWritable(target);
  if (status != ERROR_SUCCESS) return status;
  // The bytes written must read back as what was written.
  std::vector<LineReport> reports;
  std::unique_ptr<Document> changed = Parse(Render(*store.doc, change.plan), reports);
  if (!Holds(*changed, change)) return ERROR_CANTWRITE;
  status = ReplaceFile(target, changed->text, lock.fd());
  if (status != ERROR_SUCCESS) return status;
  Hold(store, std::move(changed), true);
  return ERROR_SUCCESS;
}

}  // namespace qv_platform_internal::registry
