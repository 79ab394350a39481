// Symbol visibility of the library's types.
//
// Everything is hidden by default. Types whose run-time type information a host
// must share with the plug-in (the exception family, so that an exception thrown
// on one side is caught by type on the other) are marked QV_SHARED_TYPE. Such a
// type makes its member functions visible too, so each member function of a
// shared type is marked QV_HIDDEN: only the type information and the virtual
// table leave the module, never a function.
#pragma once

#if defined(_WIN32)
#define QV_SHARED_TYPE
#define QV_HIDDEN
#define QV_EXPORT __declspec(dllexport)
#else
#define QV_SHARED_TYPE __attribute__((visibility("default")))
#define QV_HIDDEN __attribute__((visibility("hidden")))
#define QV_EXPORT __attribute__((visibility("default")))
#endif
