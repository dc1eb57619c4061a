// pagimor-pack: makes books from folder trees, and lists, extracts and
// verifies them.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "console.h"
#include "desktop_start.h"
#include "leave_out.h"
#include "platform/process.h"

namespace {

using namespace pagimor::pack;

// ShowHelp appends this to every help text; usage errors do not get it.
constexpr std::string_view kExitStatus =
    "Exit status: 0 on success, 1 for a bad folder or book, 2 for a usage error.\n";

// The general help, shown for --help or for help without a command.
constexpr std::string_view kUsage =
    "Usage: pagimor-pack create [--for SYSTEM] [--viewer VIEWER] [-o BOOK] [-q]\n"
    "                           [--exclude PATTERN]... FOLDER\n"
    "       pagimor-pack preview [--for SYSTEM] [--viewer VIEWER] [--exclude PATTERN]... FOLDER\n"
    "       pagimor-pack check [--for SYSTEM]... [--exclude PATTERN]... FOLDER\n"
    "       pagimor-pack list BOOK\n"
    "       pagimor-pack extract [-q] [--force] BOOK DIR\n"
    "       pagimor-pack verify BOOK\n"
    "       pagimor-pack COMMAND --help\n"
    "\n"
    "Makes a Pagimor book, one executable that opens index.html, from the files\n"
    "under FOLDER, subfolders included (at most 999 files, one of them\n"
    "index.html, paths of at most 255 characters).\n"
    "\n"
    "Commands:\n"
    "  create    write VIEWER followed by the archive of FOLDER's tree to BOOK\n"
    "  preview   open FOLDER as a book, and remove the book again when it closes\n"
    "  check     say what create would refuse and what readers will miss, writing nothing\n"
    "  list      print every file of BOOK with its size, and the total\n"
    "  extract   write every file of BOOK into DIR, made if missing\n"
    "  verify    check that BOOK keeps every rule its viewer relies on\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this help, or a command's own, and exit\n"
    "  --version        show the version and exit\n"
    "\n";

// One command's name and its help text. kCommandHelp also serves as the list of known commands.
struct CommandHelp {
  std::string_view name;
  std::string_view text;
};

constexpr CommandHelp kCommandHelp[] = {
    {"create",
     "Usage: pagimor-pack create [--for SYSTEM] [--viewer VIEWER] [-o BOOK] [-q]\n"
     "                           [--exclude PATTERN]... FOLDER\n"
     "\n"
     "Writes VIEWER followed by the archive of every file under FOLDER, in its\n"
     "subfolders too, to BOOK, and says what it wrote: at most 999 files, one of\n"
     "them index.html at the top, each path at most 255 characters. Empty folders\n"
     "are not kept. A symbolic link is packed only when it points to a file inside\n"
     "FOLDER. BOOK may not lie inside FOLDER or be the viewer itself. It warns\n"
     "about what will not work for the book's readers, as check does for the\n"
     "book's system: sound and video their viewer does not play, and in a\n"
     "Windows book pages in an old compatibility mode and scripts that\n"
     "Internet Explorer 11's engine cannot run.\n"
     "\n"
     "Always left out, at any depth: .git, .hg, .svn, .DS_Store, Thumbs.db,\n"
     "desktop.ini and __MACOSX/.\n"
     "\n"
     "Options:\n"
     "  --for SYSTEM       the system the book is for: linux-x86-64 (or linux),\n"
     "                     linux-arm64 or windows (default: the one this packer\n"
     "                     runs on)\n"
     "  --viewer VIEWER    the viewer program to carry the book (default: the\n"
     "                     viewer for SYSTEM in ../lib/pagimor/ from this program's\n"
     "                     folder, else beside it, else in the build folders)\n"
     "  -o, --output BOOK  the book to write, or a folder to write it into\n"
     "                     (default: FOLDER's name + .run, or + .exe for a\n"
     "                     Windows book, in the current folder); a Windows\n"
     "                     book's name gets .exe when it does not end so\n"
     "  --exclude PATTERN  leave out what PATTERN matches; may be given again. A\n"
     "                     pattern without '/' matches a file's or folder's name\n"
     "                     at any depth (*.psd), one with '/' the path from\n"
     "                     FOLDER (media/raw/*); one ending in '/' only folders.\n"
     "                     * and ? stay within a name, ** crosses folders.\n"
     "                     A pattern that leaves out nothing is warned about.\n"
     "  -q, --quiet        no line on success and no progress\n"
     "\n"},
    {"preview",
     "Usage: pagimor-pack preview [--for SYSTEM] [--viewer VIEWER] [--exclude PATTERN]... FOLDER\n"
     "\n"
     "Packs FOLDER into a private temporary book, opens it, waits until it is\n"
     "closed and removes it; the exit status is the viewer's. A Windows book is\n"
     "opened with wine on Linux. What create leaves out, preview leaves out too.\n"
     "On Linux it needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
     "\n"
     "Options:\n"
     "  --for SYSTEM       linux-x86-64 (or linux), linux-arm64 or windows (default:\n"
     "                     the one this packer runs on)\n"
     "  --viewer VIEWER    the viewer program to carry the book\n"
     "  --exclude PATTERN  leave out what PATTERN matches, as create does\n"
     "\n"},
    {"check",
     "Usage: pagimor-pack check [--for SYSTEM]... [--exclude PATTERN]... FOLDER\n"
     "\n"
     "Says, without writing anything, what create would refuse in FOLDER (errors)\n"
     "and what will not work for readers on each SYSTEM (warnings): sound and\n"
     "video files (judged by their content) that the system's viewer does not\n"
     "play, and for Windows, pages in an old compatibility mode, module scripts\n"
     "and script syntax or objects that Internet Explorer 11's engine lacks. Each\n"
     "names the file, the line where one applies, and what to do. The exit\n"
     "status is 1 when there is an error, 0 with warnings only.\n"
     "\n"
     "Options:\n"
     "  --for SYSTEM       linux or windows; may be given again (default: both)\n"
     "  --exclude PATTERN  leave out what PATTERN matches, as create does\n"
     "\n"},
    {"list",
     "Usage: pagimor-pack list BOOK\n"
     "\n"
     "Prints every file of BOOK (its path in the book) with its size, the total,\n"
     "whether the book carries a SHA-256 digest and whether it holds, and the\n"
     "system the book is for (that of its viewer).\n"
     "\n"},
    {"extract",
     "Usage: pagimor-pack extract [-q] [--force] BOOK DIR\n"
     "\n"
     "Writes every file of BOOK into DIR, made if missing, with the book's\n"
     "folders, never through a symbolic link. When DIR holds a file under the\n"
     "name of one of the book's, nothing is written unless --force is given; a\n"
     "folder of that name stops the run.\n"
     "\n"
     "Options:\n"
     "  -q, --quiet        no progress\n"
     "  -f, --force        replace the files DIR holds under the book's names\n"
     "\n"},
    {"verify",
     "Usage: pagimor-pack verify BOOK\n"
     "\n"
     "Checks that BOOK keeps every rule its viewer relies on, its SHA-256 digest\n"
     "when it carries one, and says which entry breaks which rule, or else that\n"
     "the book is intact and the system it is for. For a Windows book it warns\n"
     "about pages in the old compatibility mode, as create does.\n"
     "\n"},
};

// Returns null for any name not in kCommandHelp, including "help" and the empty string. Run uses
// this to refuse unknown commands.
const CommandHelp* FindCommand(std::string_view name) {
  for (const CommandHelp& help : kCommandHelp) {
    if (help.name == name) return &help;
  }
  return nullptr;
}

// Writes the help to stdout, followed by the exit status text, and reports success, so asking for
// help is never an error.
int ShowHelp(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fwrite(kExitStatus.data(), 1, kExitStatus.size(), stdout);
  return kExitOk;
}

int UsageError(const std::string& text, std::string_view command = {}) {
  Complain(text);
  // A known command points to its own help, as in "Try 'pagimor-pack check --help'.". Anything
  // else, including no command, points to the general help.
  const std::string more = FindCommand(command) != nullptr ? std::string(command) + " --help" : "--help";
  std::fprintf(stderr, "Try 'pagimor-pack %s'.\n", more.c_str());
  return kExitUsage;
}

// The command an option error concerns: the first operand, wherever it
// stands, so that its own help is named.
std::string CommandOf(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" the next argument is the first operand, or there is none when "--" ends the list.
    if (arg == "--") return i + 1 < args.size() ? args[i + 1] : "";
    // These options take the next argument as their value, and that value must not be mistaken for
    // the command. Their --name=value forms need no skipping.
    if (arg == "--viewer" || arg == "-o" || arg == "--output" || arg == "--for" || arg == "--exclude") {
      ++i;
      continue;
    }
    // A lone "-" counts as an operand, as it does in Run. For example, "--for windows check x"
    // gives "check".
    if (arg.size() < 2 || arg[0] != '-') return arg;
  }
  return {};
}

// Options may stand before or after the command. Every argument is first sorted into options and
// operands; only then is the first operand taken as the command and the options checked against
// it.
int Run(std::vector<std::string> args) {
  if (args.empty()) return UsageError("no command given");
  std::vector<std::string> operands;
  CreateOptions create;
  std::string system;
  std::vector<std::string> systems;  // every --for, which check takes more than once
  bool optionsEnded = false;
  bool help = false;
  bool force = false;
  // Worked out before parsing, because an option error can turn up before the command itself is
  // reached.
  const std::string commandForErrors = CommandOf(args);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The argument is an operand once "--" has been seen, or when it is a lone "-" or does not
    // start with '-'.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      // Answered once the command, wherever it stands, is known.
      help = true;
    } else if (arg == "--version") {
      // PAGIMOR_VERSION must be a string literal, since it is joined to the text at compile time.
      // This is answered at once, before the command is looked at, but an option error earlier in
      // the list is reported instead.
      std::puts("pagimor-pack " PAGIMOR_VERSION);
      return kExitOk;
    } else if (arg == "-q" || arg == "--quiet") {
      create.quiet = true;
    } else if (arg == "-f" || arg == "--force") {
      force = true;
    } else if (arg == "--viewer" || arg == "-o" || arg == "--output" || arg == "--for") {
      // The value is the next argument whatever it looks like, so "-o --help" names a book called
      // --help.
      if (i + 1 >= args.size()) return UsageError("option " + arg + " needs a value", commandForErrors);
      (arg == "--viewer" ? create.viewer : arg == "--for" ? system : create.output) = args[++i];
      if (arg == "--for") systems.push_back(system);
    } else if (arg == "--exclude") {
      if (i + 1 >= args.size()) return UsageError("option " + arg + " needs a value", commandForErrors);
      create.excludes.push_back(args[++i]);
    } else if (arg.starts_with("--exclude=")) {
      // substr skips the prefix: 10 is the length of "--exclude=", 9 that of "--viewer=" and
      // "--output=", and 6 that of "--for=".
      create.excludes.push_back(arg.substr(10));
    } else if (arg.starts_with("--viewer=")) {
      create.viewer = arg.substr(9);
    } else if (arg.starts_with("--for=")) {
      system = arg.substr(6);
      systems.push_back(system);
    } else if (arg.starts_with("--output=")) {
      create.output = arg.substr(9);
    } else if (arg.starts_with("-o")) {
      create.output = arg.substr(2);  // -oBOOK
    } else {
      // Single-letter options cannot be combined, so "-qf" is unknown.
      return UsageError("unknown option " + arg, commandForErrors);
    }
  }
  // --help with no command shows the general usage.
  if (operands.empty()) return help ? ShowHelp(kUsage) : UsageError("no command given");
  std::string command = operands.front();
  operands.erase(operands.begin());
  // "help COMMAND" works like "COMMAND --help", and any further operands are ignored.
  if (command == "help") {
    if (operands.empty()) return ShowHelp(kUsage);
    help = true;
    command = operands.front();
  }
  if (FindCommand(command) == nullptr) return UsageError("unknown command '" + command + "'");
  // Help is answered only at this point, so "--help create" and "create --help" give the same
  // text, before any operand count or option mix is checked.
  if (help) return ShowHelp(FindCommand(command)->text);

  // True for any option that only create and preview use. A --for with an empty value leaves
  // system empty and is not counted.
  const bool createOptions =
      !create.viewer.empty() || !create.output.empty() || !system.empty() || !create.excludes.empty();
  const bool packs = command == "create" || command == "preview";
  // Returns the first rule the command breaks as a message, or empty when it keeps them all. The
  // operand count is checked first, then options meant for other commands.
  const auto expect = [&](std::size_t n, const char* what) -> std::string {
    if (operands.size() != n) return "'" + command + "' takes " + what;
    if (!packs && createOptions) return "--for, --viewer, --output and --exclude go with 'create' and 'preview' only";
    if (command == "preview" && !create.output.empty()) {
      return "'preview' writes no book to keep; --output goes with 'create'";
    }
    if (create.quiet && command != "create" && command != "extract") {
      return "--quiet goes with 'create' and 'extract' only";
    }
    if (force && command != "extract") return "--force goes with 'extract' only";
    return {};
  };
  std::string problem;
  // check is handled on its own because it accepts --for many times, and --exclude, but none of
  // the options that write a book; expect would refuse its --for.
  if (command == "check") {
    if (operands.size() != 1) return UsageError("'check' takes one FOLDER", command);
    if (!create.viewer.empty() || !create.output.empty() || create.quiet) {
      return UsageError("'check' writes no book; --viewer, --output and --quiet go with 'create'", command);
    }
    if (force) return UsageError("--force goes with 'extract' only", command);
    std::vector<System> chosen;
    for (const std::string& name : systems) {
      const std::optional<System> parsed = ParseSystem(name);
      if (!parsed) return UsageError("--for takes linux or windows, not '" + name + "'", command);
      // Repeats are dropped, so "--for linux --for linux" checks one system. chosen stays empty
      // when no --for was given.
      if (std::find(chosen.begin(), chosen.end(), *parsed) == chosen.end()) chosen.push_back(*parsed);
    }
    // The command-line patterns come first and the patterns from the folder's file follow them.
    return Check(operands[0], WithLeaveOutFile(operands[0], create.excludes), chosen);
  }
  if (packs) {
    if (!(problem = expect(1, "one FOLDER")).empty()) return UsageError(problem, command);
    if (!system.empty()) {
      // Only the last --for counts here. Without one, create.system is left as CreateOptions sets
      // it.
      create.system = ParseSystem(system);
      if (!create.system) return UsageError("--for takes linux-x86-64 (or linux), linux-arm64 or windows, not '" + system + "'",
                                         command);
    }
    create.folder = operands[0];
    // The folder's file is read only once the folder is known, and its patterns follow those from
    // the command line.
    create.excludes = WithLeaveOutFile(create.folder, std::move(create.excludes));
    return command == "create" ? Create(create) : Preview(create);
  }
  if (command == "list" || command == "verify") {
    if (!(problem = expect(1, "one BOOK")).empty()) return UsageError(problem, command);
    return command == "list" ? List(operands[0]) : Verify(operands[0]);
  }
  // Every other known command has returned above, so only extract reaches this point.
  if (!(problem = expect(2, "a BOOK and a DIR")).empty()) return UsageError(problem, command);
  return Extract(operands[0], operands[1], create.quiet, force);
}

// RunFromDesktop goes first and gives an exit code when it has handled the arguments; otherwise
// they go to Run. Any std::exception from either becomes one message and the bad-input status.
int Main(std::vector<std::string> args) {
  try {
    if (const std::optional<int> code = RunFromDesktop(args)) return *code;
    return Run(std::move(args));
  } catch (const std::exception& e) {
    Complain(e.what());
    return kExitBadInput;
  }
}

}  // namespace

// The platform layer's entry point, which hands the arguments on to Main.
int pagimor::proc::ToolMain(std::vector<std::string> args) { return Main(std::move(args)); }
