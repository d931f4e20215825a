// The program icon as Windows loads it: the .rc compiled into this test program as into
// Korvalin.exe gives icon 1 in every size, and the embedded table's copy of the icon (the one
// the windows and the tray load) decodes through user32 as well.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/Resources.h"

namespace {


int LoadedWidth(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

TEST(Win32Resources, ProgramIconLoadsInEverySize) {
  for (const int side : {16, 24, 32, 48, 256}) {
    HICON icon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
    ASSERT_NE(icon, nullptr) << side;
    EXPECT_EQ(LoadedWidth(icon), side);
    DestroyIcon(icon);
  }
}

TEST(Win32Resources, EmbeddedIconDecodesThroughUser32) {
  const auto ico = Korvalin::Resources::Find("/Resources/tallyrig.ico");
  ASSERT_GT(ico.size(), 6u);
  // The icon file's directory entry for 32 x 32 names where its picture lies.
  const int count = ico[4] | (ico[5] << 8);
  for (int i = 0; i < count; ++i) {
    const auto* entry = ico.data() + 6 + 16 * i;
    if (entry[0] != 32) continue;
    const DWORD length = entry[8] | (entry[9] << 8) | (entry[10] << 16) | (DWORD(entry[11]) << 24);
    const DWORD offset = entry[12] | (entry[13] << 8) | (entry[14] << 16) | (DWORD(entry[15]) << 24);
    ASSERT_LE(offset + length, ico.size());
    HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(ico.data() + offset), length, TRUE,
                                          0x00030000, 32, 32, 0);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadedWidth(icon), 32);
    DestroyIcon(icon);
    return;
  }
  FAIL() << "no 32 x 32 entry";
}

}  // namespace
