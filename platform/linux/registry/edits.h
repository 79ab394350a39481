// Internal to the registry: changes to a registry document. Nothing of the
// file is ever dropped: a change is made to the lines concerned, and every
// other line, comments and unreadable lines included, stays exactly as it was.
// Each change leaves the document's tree rebuilt.
#pragma once

#include "platform/linux/registry/document.h"

namespace qv_platform_internal::registry {

// Adds the key named by path (its parent exists, the key does not): a new
// section at the end of the file, named in the stored letter case of the keys
// that exist on the way.
void AddKey(Document& doc, const Path& path);

// Sets a value of an existing key: the line that gives the value now is
// replaced (the value keeps its name as it was written), a new value goes at
// the end of the key's last section, and a key without a section gets one at
// the end of the file.
void SetValue(Document& doc, const Path& path, const Name& name, DWORD type, const Bytes& data);

// Removes every line of the value in every section of the key, so that no
// earlier line takes its place.
void DeleteValue(Document& doc, const Path& path, const Name& name);

// Removes the key's section headers and values (comments and unreadable lines
// stay); "[-HIVE\path]" is added only when earlier lines would still make the
// key.
void DeleteKey(Document& doc, const Path& path);

}  // namespace qv_platform_internal::registry
