// preview: the author's edit-and-look loop. The folder becomes a book in a
// private temporary folder, the book runs, and when it ends the book goes
// again: nothing is left to clean up.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "paths.h"
#include "platform/file.h"
#include "platform/process.h"
#include "report.h"

namespace pagimor::pack {
namespace {

namespace stdfs = std::filesystem;

// The preview folders in the temporary directory begin so; a killed
// preview's folder is swept by the next preview.
constexpr std::u16string_view kPreviewPrefix = u"pagimor-preview-";

int RunBook(const std::u16string& book, System system) {
  std::vector<std::u16string> argv;
  // A Windows book opens on Linux through wine; OwnSystem() is what runs here.
  if (system == System::Windows && OwnSystem() != System::Windows) argv.emplace_back(u"wine");
  argv.push_back(book);
  const proc::RunResult run = proc::RunAndWait(argv);
  if (!run.started) {
    if (argv.front() == u"wine" && run.error == proc::kProgramNotFound) {
      Complain("a Windows book opens here only with wine, which is not installed (apt-get install wine)");
    } else if (system != System::Windows && system != OwnSystem()) {
      // A book for the other processor runs here only under emulation.
      Complain("a book for " + std::string(SystemName(system)) + " opens on this computer only through qemu, "
               "which is not set up to run its programs (apt-get install qemu-user-binfmt)");
    } else {
      Complain("cannot start the book " + PathText(ToPath(book)) + ": " + fs::ErrorText(run.error));
    }
    return kExitBadInput;
  }
  if (run.exitCode < 0) {
    Complain("lost the book's process: " + fs::ErrorText(run.error));
    return kExitBadInput;
  }
  return run.exitCode;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int Preview(const CreateOptions& options) {
  std::optional<System> system = options.system;
  if (!options.viewer.empty()) {
    const fs::InputFile viewer(FilePath(ToPath(options.viewer)));
    if (!viewer.is_open()) {
      Complain("cannot open the viewer " + Quote(options.viewer) + ": " + OpenProblem(options.viewer, viewer.error()));
      return kExitBadInput;
    }
    const std::optional<System> own = CheckViewer(viewer, options.viewer);
    if (!own || !MatchesRequest(*own, options.system, options.viewer)) return kExitBadInput;
    system = own;
  }
  const System target = system.value_or(OwnSystem());
  if (target != System::Windows && OwnSystem() == System::Windows) {
    Complain("a Linux book cannot be opened on Windows; make it with 'create --for linux' and open it on Linux");
    return kExitBadInput;
  }
  // Without a display the viewer could only say so and end, and the preview
  // would seem to have worked; wine needs one as much.
  if (OwnSystem() != System::Windows && !HasDisplay()) {
    Complain("there is no display to open the book on (neither DISPLAY nor WAYLAND_DISPLAY is set); run preview "
             "in a desktop session, or make the book with 'create' and open it on one");
    return kExitBadInput;
  }
  fs::SweepTempFolders(kPreviewPrefix);
  fs::TempFolder folder;
  if (const fs::ErrorCode error = folder.Make(kPreviewPrefix); error != 0) {
    Complain("cannot make a folder in the temporary directory " + PathText(ToPath(fs::TempDirectory())) + ": " +
             fs::ErrorText(error) + "; set TMPDIR to a folder you can write to");
    return kExitBadInput;
  }
  CreateOptions create = options;
  create.system = target;
  create.quiet = true;
  const std::u16string book = fs::JoinPath(folder.path(), FilePath(ToPath(DefaultBookName(options.folder, target))));
  create.output = PathText(ToPath(book));
  int result = Create(create);
  if (result == kExitOk) result = RunBook(book, target);
  if (const fs::ErrorCode error = folder.Remove(); error != 0) {
    Complain("cannot remove the preview folder " + PathText(ToPath(folder.path())) + ": " + fs::ErrorText(error) +
             "; the next preview removes it, or remove it by hand");
  }
  return result;
}

}  // namespace pagimor::pack
