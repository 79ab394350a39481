// A module that the sweep loads and looks up: on Linux once without a soname
// and once with a versioned one, on Windows as a plain DLL.
#if defined(_WIN32)
#define QV_SWEEP_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_SWEEP_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QV_SWEEP_EXPORT int QvSweepAnswer() { return 42; }
