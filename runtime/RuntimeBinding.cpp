#include "runtime/RuntimeBinding.h"

#include <string>

namespace {

// Set only by SetWBRTModule. Process-wide without a lock; the accesses are
// atomic so that a late SetWBRTModule on another thread is merely seen or not.
HMODULE runtimeModule = nullptr;

const char kFatalCaption[] = "Fatal Error";
constexpr UINT kFatalFlags = MB_OK | MB_ICONHAND | MB_TASKMODAL;

[[noreturn]] void FatalError(const char* text) {
  MessageBoxA(nullptr, text, kFatalCaption, kFatalFlags);
  ExitProcess(1);
}

qv::runtime::RuntimeFunction disposePtr = {nullptr, "DSDisposePtr"};

FARPROC LoadAddress(const qv::runtime::RuntimeFunction& function) {
  return __atomic_load_n(&function.address, __ATOMIC_ACQUIRE);
}

}  // namespace

extern "C" QV_EXPORT void SetWBRTModule(HMODULE module) {
  __atomic_store_n(&runtimeModule, module, __ATOMIC_RELEASE);
}

namespace qv::runtime {

HMODULE FindRuntimeModule() {
  if (HMODULE named = __atomic_load_n(&runtimeModule, __ATOMIC_ACQUIRE)) return named;
  // A host may have the runtime built into its executable.
  HMODULE executable = GetModuleHandleA(nullptr);
  if (executable && (GetProcAddress(executable, "gWBRTVersion") ||
                     GetProcAddress(executable, "AZNewHandle")))
    return executable;
  if (HMODULE runtime = GetModuleHandleA("wbrt.dll")) return runtime;
  return GetModuleHandleA("wbffrt.dll");
}

// Two threads that make the first call at once both bind; they find the same
// address, so either store is right.
void BindRuntimeFunction(RuntimeFunction& function) {
  HMODULE module = FindRuntimeModule();
  if (!module) FatalError("WIREBENCH.LIB was not called from a Wirebench process.");
  if (!LoadAddress(function))
    __atomic_store_n(&function.address, GetProcAddress(module, function.name), __ATOMIC_RELEASE);
  if (!LoadAddress(function)) {
    const std::string text =
        std::string("WIREBENCH.LIB could not locate \"") + function.name + "\".";
    FatalError(text.c_str());
  }
}

std::int32_t DSDisposePtr(void* pointer) {
  if (!LoadAddress(disposePtr)) BindRuntimeFunction(disposePtr);
  using Function = std::int32_t (*)(void*);
  const auto target = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(LoadAddress(disposePtr)));
  return target(pointer);
}

}  // namespace qv::runtime
