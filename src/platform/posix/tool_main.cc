// The entry point of a command-line tool: its arguments are bytes already.
#include <string>
#include <vector>

#include "platform/process.h"

int main(int argc, char** argv) { return pagimor::proc::ToolMain(std::vector<std::string>(argv + 1, argv + argc)); }
