// Makes the Windows picture of the Book Maker in docs/: the window opened
// on a folder, once its report is shown, cut from the screen with its frame
// as a BMP file. tests/maker/pictures.sh makes the sample folder, runs this
// under Wine on an X display of 24-bit colour with no window manager (Wine
// then draws the title bar itself) and makes the PNG file. It sits beside
// the viewers, so that it finds them as pagimor-maker.exe does.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdio>
#include <exception>
#include <string>

#include "book_maker.h"
#include "win32_pump.h"
#include "win32_screen.h"
#include "window.h"

namespace {

void PumpFor(DWORD ms) {
  const ULONGLONG until = ::GetTickCount64() + ms;
  pagimor::testing::PumpUntil([&] { return ::GetTickCount64() >= until; });
}

// COM for the window's choosers, as pagimor-maker.exe has it.
class ComApartment {
 public:
  ComApartment() : ok_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (ok_) ::CoUninitialize();
  }

 private:
  bool ok_;
};

int Run(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: maker_win32_picture FOLDER OUTPUT.bmp\n");
    return 2;
  }
  const ComApartment com;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  using pagimor::pack::System;
  pagimor::maker::win32::MakerWindow window(::GetModuleHandleW(nullptr), pagimor::pack::LookForViewer(System::Linux),
                                            pagimor::pack::LookForViewer(System::Windows));
  if (window.hwnd() == nullptr) {
    std::fprintf(stderr, "maker_win32_picture: no window (system error %lu)\n", ::GetLastError());
    return 1;
  }
  const std::string folder = pagimor::maker::win32::Utf8(argv[1]);
  window.OpenFolder(folder);
  if (!pagimor::testing::PumpUntil([&window] { return window.state().hasReport() && !window.working(); })) {
    std::fprintf(stderr, "maker_win32_picture: no report for %s\n", folder.c_str());
    return 1;
  }
  std::printf("%s\n", window.state().Summary().c_str());
  ::SetForegroundWindow(window.hwnd());
  PumpFor(800);  // activated, drawn with the report

  RECT r{};
  ::GetWindowRect(window.hwnd(), &r);
  if (!pagimor::testing::WriteScreenRect(r, argv[2])) {
    std::fprintf(stderr, "maker_win32_picture: %s not written\n", pagimor::maker::win32::Utf8(argv[2]).c_str());
    return 1;
  }
  std::printf("%s %ldx%ld\n", pagimor::maker::win32::Utf8(argv[2]).c_str(), r.right - r.left, r.bottom - r.top);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (pagimor::testing::UnmanagedUnderWine(L"maker_win32_picture.exe")) {
    return pagimor::testing::RunAgain("maker_win32_picture");
  }
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "maker_win32_picture: %s\n", e.what());
    return 1;
  }
}
