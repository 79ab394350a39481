// Reading and replacing the small text files that people keep beside the
// program (the variable file, the registry file), as if another user of the
// machine were hostile and the program could be killed at any moment.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace qv::host {

// "cannot read PATH: why" (or open, write), in one line.
class FileAccessError : public std::runtime_error {
 public:
  FileAccessError(const std::string& action, const std::string& path, const std::string& reason)
      : std::runtime_error("cannot " + action + " " + path + ": " + reason), reason_(reason) {}
  // Why, in the system's words or the program's.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// Whether anything (a file, a folder, a link) is at the path.
bool PathExists(const std::string& path);

// Reads a whole regular file of at most `limit` bytes. Anything else (a
// folder, a FIFO, a device such as /dev/zero) is refused before a byte is
// read, and opening never waits for a writer; a larger file is refused.
std::string ReadRegularFile(const std::string& path, std::size_t limit);

// The file's first bytes, at most `count`, with the same checks and no limit
// on the file's size.
std::string ReadFileHead(const std::string& path, std::size_t count);

// Replaces the file with bytes: they are written to a temporary file beside
// it, flushed to the disk and renamed over it, so that a reader sees the old
// file or the new one, whole. The new file keeps the old one's permissions
// and, where the user may give them (a privileged user), its owner and group.
// A temporary file of an earlier write that was killed is removed first; a
// failure at any step removes this write's temporary file and says why in
// the system's words (such as "No space left on device").
void ReplaceFile(const std::string& path, const std::string& bytes);

#if defined(_WIN32)
// The system's text for a Windows error code, without its line end.
std::string SystemErrorText(unsigned long code);
#endif

// The name a temporary file of ReplaceFile has for a file named name, written
// by the process pid (with six characters of its own at the end).
std::string TemporaryFilePrefix(const std::string& name, long pid);

// Text of a person's file for a message, such as a key: whole when short,
// else its first characters, "...", and how long it is.
std::string Excerpt(const std::string& text);
// The same in quotes for a message: whole when short, else its
// first characters, "...", and how long it is, so that a huge value never
// fills a message.
std::string Quoted(const std::string& text);

}  // namespace qv::host
