#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewers.h"

namespace pagimor::pack {

struct CreateOptions {
  std::string viewer;  // empty: the viewer for `system`, found from the packer's own place
  std::string output;  // empty: the folder's name + ".run" (".exe"), in the current folder
  std::string folder;
  std::vector<std::string> excludes;  // --exclude patterns
  std::optional<System> system;  // --for; empty: the viewer's, else the packer's own
  bool quiet = false;            // no success line, no progress
  // Runs after the files have been found and checked and before they are
  // read into the book: lets a test change the tree at exactly that point.
  std::function<void()> beforeRead;
  // Told after each file goes into the book, with the files done and their
  // count; false stops the run, and the partial book goes with it, without
  // a message. Empty: the run is never stopped so.
  std::function<bool(int done, int total)> onFile;
};

// Each returns the process's exit code and has reported any failure.
int Create(const CreateOptions& options);
int Preview(const CreateOptions& options);
int List(const std::string& book);
// Without force, refuses before writing anything when DIR holds a file the
// book would replace.
int Extract(const std::string& book, const std::string& dir, bool quiet = false, bool force = false);
int Verify(const std::string& book);
// Says what create would refuse and what will not work for readers of each
// of the systems (both when none is given); 1 when there is an error.
int Check(const std::string& folder, const std::vector<std::string>& excludes, std::vector<System> systems);

}  // namespace pagimor::pack
