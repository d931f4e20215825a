// The entry tables of system DLLs (native/win32/DllEntries.h) against the real loader.
#include <windows.h>

#include <gtest/gtest.h>

#include "native/win32/DllEntries.h"

namespace Korvalin::Native::Win32 {
namespace {

KORVALIN_DLL_ENTRY(GetTickCount64);
KORVALIN_DLL_ENTRY(GetCurrentProcessId);
KORVALIN_DLL_ENTRY_OF_TYPE(KorvalinNoSuchEntry, void(WINAPI*)());
// kernel32's first export, bound by ordinal.
struct FirstOrdinal_Entry {
  static const char* Name() { return MAKEINTRESOURCEA(1); }
  using Type = void(WINAPI*)();
};

struct Kernel32File {
  static constexpr const wchar_t* kFile = L"kernel32.dll";
};
using Kernel32 = EntryTable<Kernel32File, GetTickCount64_Entry, GetCurrentProcessId_Entry, KorvalinNoSuchEntry_Entry,
                            FirstOrdinal_Entry>;

TEST(DllEntries, PresentEntriesAreBoundAndCallableMissingOnesAreNullWithTheLoadersError) {
  auto& kernel = Kernel32::Instance();
  const auto processId = kernel.Get<GetCurrentProcessId_Entry>();
  ASSERT_NE(processId, nullptr);
  EXPECT_EQ(processId(), GetCurrentProcessId());
  EXPECT_EQ(kernel.Get<GetTickCount64_Entry>(), &::GetTickCount64);
  EXPECT_NE(kernel.Get<FirstOrdinal_Entry>(), nullptr);
  EXPECT_EQ(kernel.Get<KorvalinNoSuchEntry_Entry>(), nullptr);
  EXPECT_EQ(kernel.MissingError(), static_cast<uint32_t>(ERROR_PROC_NOT_FOUND));
  // Asked again: the same answers, bound once.
  EXPECT_EQ(kernel.Get<GetCurrentProcessId_Entry>(), processId);
  EXPECT_EQ(kernel.Get<KorvalinNoSuchEntry_Entry>(), nullptr);
}

TEST(DllEntries, AMissingFileMakesEveryEntryNullAndIsReportedAsAMissingModule) {
  DllEntries<GetTickCount64_Entry> table(L"korvalin-no-such-library.dll");
  EXPECT_EQ(table.Get<GetTickCount64_Entry>(), nullptr);
  EXPECT_EQ(table.MissingError(), static_cast<uint32_t>(ERROR_MOD_NOT_FOUND));
}

TEST(DllEntries, AnOwnedTableFreesItsFileWhenItGoes) {
  // A DLL no part of the test program keeps loaded.
  ASSERT_EQ(GetModuleHandleW(L"imagehlp.dll"), nullptr);
  {
    DllEntries<GetTickCount64_Entry> table(L"imagehlp.dll");
    EXPECT_EQ(table.Get<GetTickCount64_Entry>(), nullptr);  // not one of its entries
    EXPECT_NE(GetModuleHandleW(L"imagehlp.dll"), nullptr);
  }
  EXPECT_EQ(GetModuleHandleW(L"imagehlp.dll"), nullptr);
}

}  // namespace
}  // namespace Korvalin::Native::Win32
