#pragma once
// Running the messages of an in-process Win32 test until something holds,
// and the windows of such a test placed by Wine alone.

#include <windows.h>

#include <functional>
#include <string>

namespace pagimor::testing {

// Under Wine, lets this program's windows be placed and drawn by Wine alone,
// title bar included, not by a window manager: on a bare X server (Xvfb)
// Wine would otherwise wait two seconds at every window it hides for a
// window manager that never answers, and draw no title bars. Wine reads the
// setting when a program starts, so it counts from the next run on (for the
// tests: from the run after ctest's listing of them). True when it was made
// now. Nothing changes on Windows.
inline bool UnmanagedUnderWine(const wchar_t* program) {
  if (::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr) return false;
  const std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + program + L"\\X11 Driver";
  wchar_t value[4] = {};
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", RRF_RT_REG_SZ, nullptr, value, &size) ==
          ERROR_SUCCESS &&
      value[0] == L'N') {
    return false;
  }
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", REG_SZ, L"N", sizeof L"N") == ERROR_SUCCESS;
}

// Handles messages until the condition holds; false when it still does not
// after giveUpSeconds (a hang guard, not a time limit on the behaviour).
inline bool PumpUntil(const std::function<bool()>& done, int giveUpSeconds = 30) {
  const ULONGLONG giveUp = ::GetTickCount64() + static_cast<ULONGLONG>(giveUpSeconds) * 1000;
  while (!done()) {
    if (::GetTickCount64() > giveUp) return false;
    MSG message{};
    if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

}  // namespace pagimor::testing
