#pragma once
// For the programs that make the Win32 pictures of docs/: a rectangle of
// the screen written as a BMP file, and this program run again (Wine draws
// the title bars itself only for a program started once the setting of
// UnmanagedUnderWine is made).

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/win32/handles.h"

namespace pagimor::testing {

// Copies the rectangle from the screen and writes it as a 24-bit BMP file.
inline bool WriteScreenRect(const RECT& r, const std::wstring& path) {
  struct MemoryDCDeleter {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
  };
  struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
  };
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const pagimor::win32::WindowDC screen(nullptr);
  const std::unique_ptr<HDC__, MemoryDCDeleter> memory(::CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as the file keeps it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const std::unique_ptr<HBITMAP__, BitmapDeleter> bitmap(
      ::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !bitmap || bits == nullptr) return false;
  {
    const pagimor::win32::SelectedObject selected(memory.get(), bitmap.get());
    if (!::BitBlt(memory.get(), 0, 0, width, height, screen.get(), r.left, r.top, SRCCOPY)) return false;
  }
  ::GdiFlush();
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~DWORD{3};
  const DWORD imageSize = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageSize;
  info.bmiHeader.biSizeImage = imageSize;

  const pagimor::win32::UniqueHandle out(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (out.get() == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return ::WriteFile(out.get(), &file, sizeof file, &written, nullptr) &&
         ::WriteFile(out.get(), &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr) &&
         ::WriteFile(out.get(), bits, imageSize, &written, nullptr) && written == imageSize;
}

// Runs this program again with the same command line and gives its exit
// code; name is the program's, for the message when it cannot.
inline int RunAgain(const char* name) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring commandLine = ::GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    std::fprintf(stderr, "%s: cannot start again (system error %lu)\n", name, ::GetLastError());
    return 1;
  }
  const pagimor::win32::UniqueHandle thread(process.hThread);
  const pagimor::win32::UniqueHandle child(process.hProcess);
  ::WaitForSingleObject(child.get(), INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(child.get(), &code);
  return static_cast<int>(code);
}

}  // namespace pagimor::testing
