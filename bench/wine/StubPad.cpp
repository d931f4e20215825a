// Holds the shared block of the project's stand-in XInput library (tests/wine/xinput_stub)
// with slot 0 connected and at rest, for scripts/measure-wine.sh: the pad is there before
// Korvalin.exe starts and stays until this program's standard input ends (or, as a backstop,
// after the number of seconds given as its argument). Prints "ready" once the block exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "XInputStubShared.h"

namespace {

// Reads standard input to its end (i686 thread routines are __stdcall: no lambda).
DWORD WINAPI ReadToEnd(LPVOID) {
  char buffer[64];
  DWORD got = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD limitMs = argc > 1 ? static_cast<DWORD>(std::atoi(argv[1])) * 1000u : 600000u;
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(KorvalinXInputStub::Shared), KorvalinXInputStub::kMappingName);
  if (!mapping) {
    std::fprintf(stderr, "cannot create the stand-in pad's block: error %lu\n", GetLastError());
    return 1;
  }
  auto* shared = static_cast<KorvalinXInputStub::Shared*>(
      MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(KorvalinXInputStub::Shared)));
  if (!shared) {
    std::fprintf(stderr, "cannot map the stand-in pad's block: error %lu\n", GetLastError());
    CloseHandle(mapping);
    return 1;
  }
  ZeroMemory(shared, sizeof(*shared));
  shared->magic = KorvalinXInputStub::kMagic;
  KorvalinXInputStub::Lock(shared);
  auto& pad = shared->pads[0];
  pad.connected = 1;
  pad.batteryType = 2;   // alkaline
  pad.batteryLevel = 3;  // full
  pad.packet = 1;
  KorvalinXInputStub::Unlock(shared);
  std::printf("ready\n");
  std::fflush(stdout);

  // Standard input is read on a thread of its own so that the time limit still holds.
  HANDLE reader = CreateThread(nullptr, 0, ReadToEnd, nullptr, 0, nullptr);
  if (reader) {
    WaitForSingleObject(reader, limitMs);
    CloseHandle(reader);
  } else {
    Sleep(limitMs);
  }
  UnmapViewOfFile(shared);
  CloseHandle(mapping);
  return 0;
}
