#pragma once
// Entry points of system DLLs bound at run time, the one way the Windows build does it: a
// table of checked entries per DLL. The DLL is loaded from the system folder only
// (SystemLibrary.h) at the first call of any entry; each entry is bound by its name (or
// ordinal) at its own first call, once, whatever thread calls; a missing DLL or entry makes
// only the calls through it fail. Threads: any.
//
//   KORVALIN_DLL_ENTRY(HidD_GetAttributes);                // the SDK declares it: its type from there
//   KORVALIN_DLL_ENTRY_OF_TYPE(wine_get_version, Fn);      // not declared: the type given
//   struct HidLibrary { static constexpr const wchar_t* kFile = L"hid.dll"; };
//   using HidDll = EntryTable<HidLibrary, HidD_GetAttributes_Entry, ...>;
//   if (auto get = HidDll::Instance().Get<HidD_GetAttributes_Entry>()) get(handle, &attributes);
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "native/win32/SystemLibrary.h"

// One entry point: the name and the type come from the one identifier of the SDK's
// declaration, so a name cannot be misspelt into another entry and a call through the entry is
// checked against the declared signature at compile time.
#define KORVALIN_DLL_ENTRY(function)                       \
  struct function##_Entry {                                \
    static const char* Name() { return #function; }        \
    using Type = decltype(&::function);                    \
  }

// An entry point the SDK's headers do not declare (newer than the headers, or private to the
// DLL): its function type is given here. An entry bound by ordinal is a struct of the same
// shape whose Name() answers MAKEINTRESOURCEA(ordinal).
#define KORVALIN_DLL_ENTRY_OF_TYPE(function, type)         \
  struct function##_Entry {                                \
    static const char* Name() { return #function; }        \
    using Type = type;                                     \
  }

namespace Korvalin::Native::Win32 {

namespace DllEntriesDetail {
template <typename Entry, typename First, typename... Rest>
constexpr size_t IndexOf() {
  if constexpr (std::is_same_v<Entry, First>)
    return 0;
  else if constexpr (sizeof...(Rest) == 0)
    return 1;  // past the end: refused by Get
  else
    return 1 + IndexOf<Entry, Rest...>();
}
}  // namespace DllEntriesDetail

// The entries of one DLL file. `freeWithTable`: the DLL is freed when the table goes (a table
// owned by an object); false for a table that lives as long as the process.
template <typename... Entries>
class DllEntries {
 public:
  explicit DllEntries(std::wstring fileName, bool freeWithTable = true)
      : fileName_(std::move(fileName)), freeWithTable_(freeWithTable) {}
  ~DllEntries() {
    if (freeWithTable_ && module_) FreeLibrary(module_);
  }
  DllEntries(const DllEntries&) = delete;
  DllEntries& operator=(const DllEntries&) = delete;

  // The entry, or null when the DLL or the entry is missing.
  template <typename Entry>
  typename Entry::Type Get() {
    constexpr size_t index = DllEntriesDetail::IndexOf<Entry, Entries...>();
    static_assert(index < sizeof...(Entries), "the entry is not in this DLL's table");
    std::call_once(bound_[index], [&] {
      HMODULE module = Module();
      procs_[index] = module ? reinterpret_cast<void*>(GetProcAddress(module, Entry::Name())) : nullptr;
    });
    return reinterpret_cast<typename Entry::Type>(procs_[index]);
  }

  // The error of a call whose entry is missing.
  uint32_t MissingError() { return Module() ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND; }

 private:
  HMODULE Module() {
    std::call_once(loaded_, [&] { module_ = LoadFromSystemFolder(fileName_); });
    return module_;
  }

  std::wstring fileName_;
  bool freeWithTable_;
  std::once_flag loaded_;
  HMODULE module_ = nullptr;
  std::array<std::once_flag, sizeof...(Entries)> bound_;
  std::array<void*, sizeof...(Entries)> procs_{};
};

// The process's one table of the system DLL `Library::kFile`; the DLL stays loaded until the
// process ends, so an entry may be called from any thread at any time.
template <typename Library, typename... Entries>
class EntryTable : public DllEntries<Entries...> {
 public:
  static EntryTable& Instance() {
    static EntryTable table;
    return table;
  }

 private:
  EntryTable() : DllEntries<Entries...>(Library::kFile, false) {}
};

// ntdll.dll, whose entries several families bind.
struct NtDllFile {
  static constexpr const wchar_t* kFile = L"ntdll.dll";
};

}  // namespace Korvalin::Native::Win32
