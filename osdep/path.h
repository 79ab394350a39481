// Windows path handling for the library's own files. The backslash is the
// only separator; forward slashes get no special treatment.
#pragma once

#include "osdep/TaskString.h"

namespace qv::brel::osdep {

// name when it is absolute or folder is empty; otherwise folder and name with
// exactly one backslash added between them unless folder already ends in one.
WString JoinPath(const WString& folder, const WString& name);

// The text after the last backslash (the whole path without one); empty for a
// path ending in a backslash and for a bare drive of one or two letters (C:).
WString FileNamePart(const WString& path);

// True for a UNC path (two leading backslashes) and for one or two letters
// followed by a colon and a backslash; false for everything else.
bool IsAbsolutePath(const WCHAR* path);

// Creates the one folder. Throws ObjectAlreadyExists when something of that
// name exists, AccessDenied (with the path) for every other failure.
void MakeDirectory(const WCHAR* path);

// Creates every missing folder of the folder part of an absolute path (a file
// path, or a folder path ending in a backslash). A folder that appears while
// this runs (another process made it) is taken as one made here. Throws
// InvalidArgument for a null or relative path, a path without a folder part
// and a folder name ending in a full stop; passes on the exceptions of
// MakeDirectory (ObjectAlreadyExists only for something in the way that is no
// folder). Folders created before a failure stay.
void CreateDirectories(const WCHAR* path);

// CreateDirectories for a folder that the other users of the machine share
// below root (path starts with root): each folder of path below root is
// looked at before anything is made or opened in it, and refused
// (AccessDenied with its path) when another user could turn it against this
// process: a link (a reparse point), or a folder owned by anyone but this
// process's user, the system or the administrators.
void CreateSharedDirectories(const WString& root, const WCHAR* path);

}  // namespace qv::brel::osdep
