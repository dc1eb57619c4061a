/*
 * Converts between the UTF-8 text the packer prints, native std::filesystem paths and the file
 * layer's UTF-16 paths, and explains why a path could not be opened.
 */
#include "paths.h"

#include <system_error>

#include "platform/file.h"
#include "platform/native_path.h"
#include "platform/text.h"


namespace pagimor::pack {

namespace stdfs = std::filesystem;

stdfs::path ToPath(const std::string& utf8) { return fs::NativePathFromUtf8(utf8); }
stdfs::path ToPath(std::u16string_view path) { return fs::NativePathOf(path); }
std::string PathText(const stdfs::path& path) { return fs::Utf8Of(path); }
std::u16string FilePath(const stdfs::path& path) { return fs::FileLayerPathOf(path); }

std::string OpenProblem(const std::string& utf8, int error) {
  std::error_code ec;
  // The error code is ignored: a path that cannot be inspected is neither folder nor file, so the
  // open error's own text is given.
  const stdfs::file_status status = stdfs::status(ToPath(utf8), ec);
  if (stdfs::is_directory(status)) return "is a folder";
  if (stdfs::exists(status) && !stdfs::is_regular_file(status)) return "is not a regular file";
  return fs::ErrorText(error);
}

}  // namespace pagimor::pack
