// A stand-in for a running Korvalin.exe: stays until "quit.txt" appears in its working
// folder (at most a minute), so a test can hold the updater in its wait.
#include <windows.h>

int wmain() {
  for (int i = 0; i < 3000; ++i) {
    if (GetFileAttributesW(L"quit.txt") != INVALID_FILE_ATTRIBUTES) return 0;
    Sleep(20);
  }
  return 1;
}
