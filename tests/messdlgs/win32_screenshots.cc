// Makes the Win32 pictures of the message dialog in docs/: one per language,
// type Confirmation, all eleven buttons, each cut from the screen with its
// window frame, as BMP files (docs/messdlgs.md says how they become the PNG
// files there). Run it under Wine on an X display of 24-bit colour, with no
// window manager: Wine then draws the title bars itself.
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "MessDlgs/LangTables.h"
#include "MessDlgs/MessDlgs.h"
#include "MessDlgs/win32/MessageForm.h"
#include "messdlgs/win32_support.h"
#include "platform/win32/path.h"
#include "win32_screen.h"

namespace {

void PumpFor(DWORD ms) {
  const ULONGLONG until = ::GetTickCount64() + ms;
  pagimor::testing::PumpUntil([&] { return ::GetTickCount64() >= until; });
}

}  // namespace

int Run(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: messdlgs_win32_screenshots OUTPUT-FOLDER\n");
    return 2;
  }
  int failures = 0;
  for (std::size_t language = 0; language < pagimor::testing::kScreenshotSamples.size(); ++language) {
    const auto form =
        pagimor::BuildLangMessageDialog(pagimor::testing::kScreenshotSamples[language].text, pagimor::LangMessageType::Confirmation, 0x07FF,
                                        static_cast<pagimor::MessageLanguage>(language), "EBook");
    HWND window = form->Handle();
    ::ShowWindow(window, SW_SHOW);
    ::SetForegroundWindow(window);
    ::SendMessageW(window, WM_NEXTDLGCTL,
                   reinterpret_cast<WPARAM>(form->Button(pagimor::LangMessageButton::Yes)), TRUE);
    PumpFor(600);  // shown, activated, drawn

    RECT r{};
    ::GetWindowRect(window, &r);
    const std::wstring path = std::wstring(argv[1]) + L"\\dialog-win32-" +
                              pagimor::win32::Utf8ToWide(pagimor::testing::kScreenshotSamples[language].file) + L".bmp";
    if (!pagimor::testing::WriteScreenRect(r, path)) {
      std::fprintf(stderr, "%s not written\n", pagimor::win32::WideToUtf8(path).c_str());
      ++failures;
    } else {
      std::printf("%s %ldx%ld at %ld, %ld\n", pagimor::win32::WideToUtf8(path).c_str(), r.right - r.left,
                  r.bottom - r.top, r.left, r.top);
    }
  }
  return failures == 0 ? 0 : 1;
}

int wmain(int argc, wchar_t** argv) {
  // The pictures show the title bars Wine draws itself, which it does only
  // for a program started with the setting made.
  if (pagimor::testing::UnmanagedUnderWine(L"messdlgs_win32_screenshots.exe")) return pagimor::testing::RunAgain("messdlgs_win32_screenshots");
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "messdlgs_win32_screenshots: %s (system error %lu)\n", e.what(), ::GetLastError());
    return 1;
  }
}
