// The viewer on Windows: a book is this program with its archive appended.
// It takes no arguments and reads no configuration; its only input is its
// own file.
#include "platform/win32/winapi.h"

#include <cstdint>
#include <string_view>

#include "MessDlgs/win32/MessageForm.h"
#include "platform/win32/application.h"
#include "vxwebtest/startup.h"
#include "windows/win32/forms_win32.h"

namespace {

// The run's messages on Win32: the program's own dialog, centred, and a
// Custom one titled like the application.
class Win32Host final : public pagimor::ViewerHost {
 public:
  using ViewerHost::ViewerHost;
  std::int32_t ShowLangMessage(std::string_view text, pagimor::LangMessageType type,
                               pagimor::LangMessageButtons buttons, std::int32_t helpContext,
                               pagimor::MessageLanguage language) override {
    return pagimor::ShowLangMessagePos(text, type, buttons, helpContext, -1, -1, language, app().Title());
  }
};

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/) {
  pagimor::win32::Win32Application app;
  pagimor::win32::Win32FormFactory forms(app);
  Win32Host host(app);
  return pagimor::RunBook(host, forms);
}
