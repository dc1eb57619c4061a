// check: what create would refuse and what readers of each system will
// miss, without writing anything.
#include <algorithm>

#include "commands.h"
#include "console.h"
#include "findings.h"

namespace pagimor::pack {

int Check(const std::string& folder, const std::vector<std::string>& excludes, std::vector<System> systems) {
  // With no systems given, the check covers both Linux and Windows.
  if (systems.empty()) systems = {System::Linux, System::Windows};
  const std::vector<Finding> findings = CheckFolder(folder, excludes, systems);
  PrintFindings(findings, folder);
  // Only errors change the exit code; warnings alone still give kExitOk.
  const bool errors = std::any_of(findings.begin(), findings.end(),
                                  [](const Finding& f) { return f.kind == FindingKind::Error; });
  if (!errors) {
    std::string names;
    // System names are joined with " and ", so the two defaults read "Linux and Windows" when
    // written with their SystemName text.
    for (const System system : systems) names += (names.empty() ? "" : " and ") + std::string(SystemName(system));
    // This summary goes through Complain, so it reaches stderr or the thread's sink, never stdout.
    Complain(Quote(folder) + (findings.empty() ? " makes a book for " + names + " without a warning"
                                               : " makes a book for " + names + "; mind the warnings above"));
  }
  return errors ? kExitBadInput : kExitOk;
}

}  // namespace pagimor::pack
