// The stand-ins the end-to-end tests put in place of a pad and a game: our own xinput1_4.dll,
// driven through shared memory, and "Wow.exe", a window that logs the key messages it gets.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "xinput_stub/XInputStubShared.h"

namespace Korvalin::E2e {

inline std::filesystem::path StubDll() { return TestBinaryFolder() / L"xinput_stub" / L"xinput1_4.dll"; }
inline std::filesystem::path WowExe() { return TestBinaryFolder() / L"wow_standin" / L"Wow.exe"; }

// The prefix's 32-bit system folder (syswow64 in a 64-bit prefix).
inline std::filesystem::path SystemFolder32() {
  wchar_t buffer[MAX_PATH];
  UINT n = GetSystemWow64DirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) n = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n));
}

// Puts files in place of those of the 32-bit system folder (each: the file, the name it
// takes there), and restores what was there when it goes.
class InstalledSystemFiles {
 public:
  explicit InstalledSystemFiles(const std::vector<std::pair<std::filesystem::path, std::wstring>>& files) {
    namespace fs = std::filesystem;
    for (const auto& [source, name] : files) {
      const fs::path target = SystemFolder32() / name;
      const fs::path backup = fs::path(target.wstring() + L".korvalin-e2e");
      std::error_code ec;
      if (fs::exists(target, ec) && !fs::exists(backup, ec)) fs::rename(target, backup, ec);
      if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot install " << Narrow(target.wstring()) << ": error " << GetLastError();
        continue;
      }
      installed_.emplace_back(target, backup);
    }
    complete_ = installed_.size() == files.size();
  }
  ~InstalledSystemFiles() {
    for (const auto& [target, backup] : installed_) {
      std::error_code ec;
      std::filesystem::remove(target, ec);
      if (std::filesystem::exists(backup, ec)) std::filesystem::rename(backup, target, ec);
    }
  }
  InstalledSystemFiles(const InstalledSystemFiles&) = delete;
  InstalledSystemFiles& operator=(const InstalledSystemFiles&) = delete;
  bool Complete() const { return complete_; }

 private:
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> installed_;
  bool complete_ = false;
};

// The stand-in XInput library in place of xinput1_4.dll and xinput1_3.dll.
inline std::vector<std::pair<std::filesystem::path, std::wstring>> XInputStubFiles() {
  return {{StubDll(), L"xinput1_4.dll"}, {StubDll(), L"xinput1_3.dll"}};
}
class InstalledStub : public InstalledSystemFiles {
 public:
  InstalledStub() : InstalledSystemFiles(XInputStubFiles()) {}
};

// Wine takes a DLL override from the environment of the programs it starts from the shell,
// but not from the environment block a Windows program hands to CreateProcess: the same
// override is therefore also set for Korvalin.exe alone in the prefix's registry
// (AppDefaults), and removed again afterwards. The libraries are named as the override key
// names them (without ".dll", other extensions kept).
class KorvalinDllOverride {
 public:
  explicit KorvalinDllOverride(std::vector<std::wstring> names = {L"xinput1_4", L"xinput1_3"}) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot set the DLL override";
      key_ = nullptr;
      return;
    }
    for (const auto& name : names) {
      const wchar_t value[] = L"native";
      RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    }
  }
  ~KorvalinDllOverride() {
    if (key_) RegCloseKey(key_);
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }
  KorvalinDllOverride(const KorvalinDllOverride&) = delete;
  KorvalinDllOverride& operator=(const KorvalinDllOverride&) = delete;
  bool Ok() const { return key_ != nullptr; }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\Korvalin.exe\\DllOverrides";
  HKEY key_ = nullptr;
};

// A named shared block of type T, created zeroed with its magic set.
template <typename T>
class SharedBlock {
 public:
  SharedBlock(const wchar_t* name, uint32_t magic) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(T), name);
    if (mapping_) block_ = static_cast<T*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(T)));
    if (block_) {
      ZeroMemory(block_, sizeof(T));
      block_->magic = magic;
    }
  }
  ~SharedBlock() {
    if (block_) UnmapViewOfFile(block_);
    if (mapping_) CloseHandle(mapping_);
  }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;
  T* operator->() const { return block_; }
  T* get() const { return block_; }
  bool Ok() const { return block_ != nullptr; }

 private:
  HANDLE mapping_ = nullptr;
  T* block_ = nullptr;
};

// The pads the stand-in library reports, and what it counted.
class StubPads : public SharedBlock<KorvalinXInputStub::Shared> {
 public:
  StubPads() : SharedBlock(KorvalinXInputStub::kMappingName, KorvalinXInputStub::kMagic) {}

  // Changes one slot under the block's lock and marks it as a new packet.
  template <typename Change>
  void Update(int slot, Change&& change) {
    KorvalinXInputStub::Lock(get());
    auto& pad = get()->pads[slot];
    change(pad);
    ++pad.packet;
    KorvalinXInputStub::Unlock(get());
  }
  uint32_t GuideCalls() { return Read([](const auto& s) { return s.guideCalls; }); }
  uint32_t GetStateCalls() { return Read([](const auto& s) { return s.getStateCalls; }); }

 private:
  template <typename Field>
  uint32_t Read(Field field) {
    KorvalinXInputStub::Lock(get());
    const uint32_t n = field(*get());
    KorvalinXInputStub::Unlock(get());
    return n;
  }
};

}  // namespace Korvalin::E2e
