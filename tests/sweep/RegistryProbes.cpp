// The registry functions' answers and error codes under a scratch key of the
// current user: key-name rules (empty components, leading and trailing
// backslashes, 255 and more characters), value types and sizes, short
// buffers, rights, deleted keys and remote connections.
#include "Probes.h"

#include "platform/win32.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace sweep {
namespace {

const char kScratch[] = "Software\\QvSweep";
constexpr DWORD kRoom = 64;

std::string Status(LSTATUS status) { return status == ERROR_SUCCESS ? "ok" : Error(status); }

class Registry {
 public:
  explicit Registry(Report& report) : report_(report) {}

  HKEY open(const std::string& id, HKEY parent, const char* name, REGSAM access = KEY_READ) {
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExA(parent, name, 0, access, &key);
    report_.line("registry." + id, Status(status));
    return status == ERROR_SUCCESS ? key : nullptr;
  }

  HKEY create(const std::string& id, HKEY parent, const char* name, REGSAM access = KEY_ALL_ACCESS,
              DWORD options = REG_OPTION_NON_VOLATILE) {
    HKEY key = nullptr;
    DWORD disposition = 0x5A5A;
    const LSTATUS status =
        RegCreateKeyExA(parent, name, 0, nullptr, options, access, nullptr, &key, &disposition);
    std::string answer = Status(status);
    if (status == ERROR_SUCCESS)
      answer += disposition == REG_CREATED_NEW_KEY       ? " created"
                : disposition == REG_OPENED_EXISTING_KEY ? " opened"
                                                         : " disposition " + std::to_string(disposition);
    report_.line("registry." + id, answer);
    return status == ERROR_SUCCESS ? key : nullptr;
  }

  void set(const std::string& id, HKEY key, const char* name, DWORD type, const void* data, DWORD size) {
    report_.line("registry." + id,
                 Status(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size)));
  }

  // With the default room a size query, then a read into `room` bytes.
  void query(const std::string& id, HKEY key, const char* name, DWORD room = kRoom) {
    DWORD type = 0x5A5A;
    DWORD size = 0x5A5A;
    LSTATUS status = ERROR_SUCCESS;
    std::string answer;
    if (room == kRoom) {
      status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
      answer = Status(status);
      if (status == ERROR_SUCCESS) answer += " type " + std::to_string(type) + " size " + std::to_string(size);
      report_.line("registry." + id + ".size", answer);
    }
    BYTE data[80];
    std::memset(data, 0x5A, sizeof data);
    type = 0x5A5A;
    size = room;
    status = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    answer = Status(status);
    if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
      answer += " type " + std::to_string(type) + " size " + std::to_string(size) + " [";
      for (DWORD i = 0; i < room + 2 && i < sizeof data; ++i) {
        if (i) answer += ' ';
        if (i == room) answer += "| ";
        answer += data[i] == 0x5A ? std::string("--") : Hex(data[i], 2);
      }
      answer += "]";
    }
    report_.line("registry." + id + ".read" + std::to_string(room), answer);
  }

  void close(const std::string& id, HKEY key) {
    report_.line("registry." + id, key ? Status(RegCloseKey(key)) : "nothing to close");
  }

  void line(const std::string& id, LSTATUS status) { report_.line("registry." + id, Status(status)); }

 private:
  Report& report_;
};

void KeyNames(Registry& r, HKEY root) {
  // Each key opened (or created, which creates what is missing), then closed.
  const struct {
    const char* id;
    bool create;
    const char* name;
  } keys[] = {
      {"create.deep", true, "a\\b\\c"},
      {"open.deep", false, "a\\b\\c"},
      {"open.other-case", false, "A\\B\\C"},
      {"open.empty-component", false, "a\\\\b"},
      {"create.empty-component", true, "x\\\\y"},
      {"create.empty-component.first", false, "x"},
      {"open.trailing-backslash", false, "a\\"},
      {"create.trailing-backslash", true, "t\\"},
      {"open.created-with-trailing-backslash", false, "t"},
      {"open.leading-backslash", false, "\\a"},
      {"create.leading-backslash", true, "\\l"},
      {"open.backslash-only", false, "\\"},
      {"open.empty", false, ""},
      {"open.null", false, nullptr},
      {"create.empty", true, ""},
      {"create.dot-dot", true, "dots\\.."},
      {"open.dot-dot", false, "dots\\.."},
      {"create.forward-slash", true, "s/t"},
      {"open.forward-slash.first", false, "s"},
      {"create.non-ascii", true, "caf\xE9"},
      {"open.non-ascii.other-case", false, "CAF\xC9"},
  };
  for (const auto& k : keys) {
    const std::string id = k.id;
    r.close(id + ".close", k.create ? r.create(id, root, k.name) : r.open(id, root, k.name));
  }
  for (const std::size_t length : {std::size_t(255), std::size_t(256), std::size_t(300)}) {
    const std::string name(length, 'n');
    const std::string id = "name" + std::to_string(length);
    r.close("create." + id + ".close", r.create("create." + id, root, name.c_str()));
    r.close("open." + id + ".close", r.open("open." + id, root, name.c_str()));
  }
  const std::string path = std::string(255, 'p') + "\\" + std::string(255, 'q');
  r.close("create.two-255-components.close", r.create("create.two-255-components", root, path.c_str()));
  r.close("create.volatile.close",
          r.create("create.volatile", root, "volatile", KEY_ALL_ACCESS, REG_OPTION_VOLATILE));
}

void Values(Registry& r, HKEY root) {
  r.set("set.sz", root, "s", REG_SZ, "text", 5);
  r.query("query.sz", root, "s");
  r.query("query.sz", root, "s", 4);
  r.query("query.sz", root, "s", 5);
  r.query("query.sz", root, "s", 0);
  r.set("set.sz.without-terminator", root, "noterm", REG_SZ, "abc", 3);
  r.query("query.sz.without-terminator", root, "noterm");
  r.query("query.sz.without-terminator", root, "noterm", 3);
  r.set("set.sz.empty", root, "empty", REG_SZ, "", 0);
  r.query("query.sz.empty", root, "empty");
  r.set("set.sz.embedded-nul", root, "nul", REG_SZ, "a\0b", 4);
  r.query("query.sz.embedded-nul", root, "nul");
  r.set("set.sz.non-ascii", root, "latin", REG_SZ, "caf\xE9", 5);
  r.query("query.sz.non-ascii", root, "latin");
  const DWORD number = 0x12345678;
  r.set("set.dword", root, "d", REG_DWORD, &number, 4);
  r.query("query.dword", root, "d");
  r.query("query.dword", root, "d", 3);
  r.set("set.dword.three-bytes", root, "d3", REG_DWORD, &number, 3);
  r.query("query.dword.three-bytes", root, "d3");
  const unsigned char eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  r.set("set.dword.eight-bytes", root, "d8", REG_DWORD, eight, 8);
  r.query("query.dword.eight-bytes", root, "d8");
  r.set("set.binary.empty", root, "b0", REG_BINARY, eight, 0);
  r.query("query.binary.empty", root, "b0");
  r.set("set.binary", root, "b", REG_BINARY, eight, 8);
  r.query("query.binary", root, "b", 7);
  r.set("set.expand-sz", root, "e", REG_EXPAND_SZ, "%PATH%x", 8);
  r.query("query.expand-sz", root, "e");
  r.set("set.multi-sz", root, "m", REG_MULTI_SZ, "a\0bc\0", 6);
  r.query("query.multi-sz", root, "m");
  r.set("set.unknown-type", root, "u", 0x12345, "xy", 2);
  r.query("query.unknown-type", root, "u");
  r.set("set.default", root, nullptr, REG_SZ, "def", 4);
  r.query("query.default.empty-name", root, "");
  r.query("query.missing", root, "qv-missing");
  r.line("query.exists-only", RegQueryValueExA(root, "s", nullptr, nullptr, nullptr, nullptr));
  BYTE data[8];
  r.line("query.data-without-size", RegQueryValueExA(root, "s", nullptr, nullptr, data, nullptr));
  for (const std::size_t length : {std::size_t(255), std::size_t(256), std::size_t(16383), std::size_t(16384)}) {
    const std::string name(length, 'v');
    r.set("set.value-name" + std::to_string(length), root, name.c_str(), REG_SZ, "x", 2);
    r.query("query.value-name" + std::to_string(length), root, name.c_str());
  }
  r.line("delete-value", RegDeleteValueA(root, "s"));
  r.line("delete-value.again", RegDeleteValueA(root, "s"));
}

void Rights(Registry& r, HKEY root) {
  HKEY reading = r.open("rights.open-read", root, "");
  if (reading) {
    r.set("rights.read.set", reading, "w", REG_SZ, "x", 2);
    r.line("rights.read.delete-value", RegDeleteValueA(reading, "d"));
    r.close("rights.read.create-sub-key.close", r.create("rights.read.create-sub-key", reading, "child"));
    r.close("rights.read.close", reading);
  }
  HKEY setting = r.open("rights.open-set-value", root, "", KEY_SET_VALUE);
  if (setting) {
    r.set("rights.set-value.set", setting, "w", REG_SZ, "x", 2);
    r.query("rights.set-value.query", setting, "w");
    r.close("rights.set-value.create-sub-key.close",
            r.create("rights.set-value.create-sub-key", setting, "child2"));
    r.close("rights.set-value.close", setting);
  }
}

void Deleting(Registry& r, HKEY root) {
  r.line("delete-key.with-sub-keys", RegDeleteKeyA(root, "a"));
  r.line("delete-key.leaf", RegDeleteKeyA(root, "a\\b\\c"));
  r.line("delete-key.missing", RegDeleteKeyA(root, "a\\b\\c"));
  r.line("delete-key.trailing-backslash", RegDeleteKeyA(root, "a\\b\\"));
  HKEY doomed = r.create("deleted.create", root, "doomed");
  r.line("deleted.delete", RegDeleteKeyA(root, "doomed"));
  if (doomed) {
    r.set("deleted.set", doomed, "v", REG_SZ, "x", 2);
    r.query("deleted.query", doomed, "v");
    r.close("deleted.create-sub-key.close", r.create("deleted.create-sub-key", doomed, "c"));
    r.close("deleted.close", doomed);
  }
}

void Handles(Registry& r) {
  HKEY bogus = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x1234));
  r.line("close.bogus", RegCloseKey(bogus));
  r.line("close.predefined", RegCloseKey(HKEY_CURRENT_USER));
  r.close("open.null-parent.close", r.open("open.null-parent", nullptr, "x"));
  HKEY remote = nullptr;
  r.line("connect.local-machine", RegConnectRegistryA(nullptr, HKEY_LOCAL_MACHINE, &remote));
  if (remote) RegCloseKey(remote);
  remote = nullptr;
  r.line("connect.empty-name", RegConnectRegistryA("", HKEY_LOCAL_MACHINE, &remote));
  if (remote) RegCloseKey(remote);
  remote = nullptr;
  r.line("connect.current-user", RegConnectRegistryA(nullptr, HKEY_CURRENT_USER, &remote));
  if (remote) RegCloseKey(remote);
}

void RemoveScratch() {
#if defined(_WIN32)
  RegDeleteTreeA(HKEY_CURRENT_USER, kScratch);
#endif
}

}  // namespace

void RegistryProbes(Report& report) {
  Registry r(report);
  RemoveScratch();
  r.close("open.before-create.close", r.open("open.before-create", HKEY_CURRENT_USER, kScratch));
  HKEY root = r.create("create.scratch", HKEY_CURRENT_USER, kScratch);
  if (!root) return;
  r.close("create.scratch.again.close", r.create("create.scratch.again", HKEY_CURRENT_USER, kScratch));
  KeyNames(r, root);
  Values(r, root);
  Rights(r, root);
  Deleting(r, root);
  Handles(r);
  r.close("close.scratch", root);
  RemoveScratch();
}

}  // namespace sweep
