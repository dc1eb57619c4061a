/*
 * Windows desktop services: checking whether the program runs in a console Explorer made for it,
 * so it can drop that console; showing a message box whose result is true only for Yes; and
 * starting a program from this program's own folder, quoting arguments so the child splits them
 * back unchanged.
 */
#include "platform/desktop.h"

#include <filesystem>

#include "platform/process.h"
#include "platform/win32/path.h"
#include "platform/win32/winapi.h"

namespace pagimor::proc {

bool StartedFromDesktop() {
  // A console shared with a shell lists the shell too; one that Explorer
  // made for this program lists only this process.
  DWORD processes[2] = {};
  // A count of 1 means only this process shares the console; a larger count, or 0 when the call
  // fails, gives false.
  return ::GetConsoleProcessList(processes, 2) == 1;
}

void LeaveOwnConsole() { ::FreeConsole(); }

bool ShowDesktopMessage(std::string_view title, std::string_view text, DesktopMessage kind) {
  // A question's default button is No, so Enter does not confirm it.
  const UINT style = kind == DesktopMessage::Question ? MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2
                     : kind == DesktopMessage::Error  ? MB_OK | MB_ICONERROR
                                                      : MB_OK | MB_ICONINFORMATION;
  const int answer = ::MessageBoxW(nullptr, win32::Utf8ToWide(text).c_str(), win32::Utf8ToWide(title).c_str(),
                                   style | MB_SETFOREGROUND);
  return answer == IDYES;
}

bool StartProgramBeside(std::string_view name, const std::vector<std::string>& args) {
  const std::optional<std::u16string> self = OwnProgramPath();
  if (!self) return false;
  const std::filesystem::path program =
      std::filesystem::path(win32::ToWide(*self)).parent_path() / win32::Utf8ToWide(name);
  // Each argument quoted, as CommandLineToArgvW takes it apart again.
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const std::string& arg : args) {
    std::wstring quoted = L" \"";
    std::size_t backslashes = 0;
    for (const wchar_t c : win32::Utf8ToWide(arg)) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, plus one to escape the quote: a\"b becomes a\\\"b.
      // Elsewhere they stay single.
      quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
      backslashes = 0;
      quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    line += quoted + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

}  // namespace pagimor::proc
