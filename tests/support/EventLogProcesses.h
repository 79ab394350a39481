// Child processes for the event log tests that need more than one process:
// children started together (they wait for each other at a barrier, so that
// they race as processes of one program started at once do), and a child that
// runs as an unprivileged user. A child cannot report through GoogleTest: it
// answers with its exit code (0 for success) and the parent checks that.
#pragma once

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace eventlog_test {

// Runs body(i) for i = 0 .. count - 1, each in a child process of its own;
// no child starts its body before all of them exist. Answers each child's
// exit code (-1 when it did not exit normally, as on a signal).
inline std::vector<int> RunTogether(int count, const std::function<int(int)>& body) {
  int barrier[2];
  std::vector<int> codes(static_cast<std::size_t>(count), -1);
  if (pipe(barrier) != 0) return codes;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      close(barrier[1]);
      char byte;
      // The parent closes its end once every child exists: read answers 0.
      while (read(barrier[0], &byte, 1) > 0) {
      }
      _exit(body(i));
    }
    children.push_back(child);
  }
  close(barrier[0]);
  close(barrier[1]);
  for (std::size_t i = 0; i < children.size(); ++i) {
    int status = 0;
    if (children[i] > 0 && waitpid(children[i], &status, 0) == children[i] && WIFEXITED(status))
      codes[i] = WEXITSTATUS(status);
  }
  return codes;
}

inline void ExpectAllSucceeded(const std::vector<int>& codes) {
  for (std::size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], 0) << "child " << i;
}

// A folder on a memory file system for a test's temporary files (resizes
// write whole logs, and a rename over a file makes some file systems write
// it out), or nullopt when there is none.
inline std::optional<std::string> MemoryFileSystem() {
  if (std::filesystem::is_directory("/dev/shm")) return std::string("/dev/shm");
  return std::nullopt;
}

// The unprivileged account that a test run as the superuser can act as, or
// nullopt when the test is not run as the superuser (or the account is
// missing): the parts that need a second user are then skipped.
struct Account {
  uid_t uid;
  gid_t gid;
};

inline std::optional<Account> UnprivilegedAccount() {
  if (geteuid() != 0) return std::nullopt;
  const passwd* entry = getpwnam("nobody");
  if (!entry || entry->pw_uid == 0) return std::nullopt;
  return Account{entry->pw_uid, entry->pw_gid};
}

// Runs body in a child process as account (or, without one, as the current
// user); answers its exit code, -1 when it could not become that user or did
// not exit normally.
inline int RunAs(const std::optional<Account>& account, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (account && (setgroups(0, nullptr) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0))
      _exit(255);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 255 ? -1 : code;
}

}  // namespace eventlog_test
