// pagimor-maker.exe: the Book Maker's window, for authors who make books
// without a console. A folder given as the first argument (what Explorer
// passes when one is dropped on the program) is opened at once.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "book_maker.h"
#include "window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  int code = 1;
  {
    using pagimor::pack::System;
    pagimor::maker::win32::MakerWindow window(instance, pagimor::pack::LookForViewer(System::Linux),
                                              pagimor::pack::LookForViewer(System::Windows));
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv != nullptr) {
      if (argc > 1) window.OpenFolder(pagimor::maker::win32::Utf8(argv[1]));
      ::LocalFree(argv);
    }
    code = window.Run();
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return code;
}
