// The entry point of a command-line tool: the wide command line, so that a
// path outside the ANSI code page arrives whole, as UTF-8 from here on.
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/win32/path.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(pagimor::win32::WideToUtf8(argv[i]));
  return pagimor::proc::ToolMain(std::move(args));
}
