#pragma once
// Paths as std::filesystem takes them, and back into the file layer's form
// and into text. On POSIX a path is bytes, kept as they are, those that are
// not UTF-8 included; on Windows it is wide, and its narrow form is in the
// ANSI code page, never UTF-8: nothing here goes through that.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pagimor::fs {

// A path given as UTF-8 text (a command line's, converted from the wide
// one on Windows).
std::filesystem::path NativePathFromUtf8(const std::string& utf8);
// A path in the file layer's form.
std::filesystem::path NativePathOf(std::u16string_view path);
// The path as UTF-8 text, for messages; on Windows a lone surrogate
// becomes U+FFFD, on POSIX the bytes stay as they are.
std::string Utf8Of(const std::filesystem::path& path);
// The path in the file layer's form.
std::u16string FileLayerPathOf(const std::filesystem::path& path);
// A file name as text: nothing when its bytes are not UTF-8 (POSIX); a
// Windows name is wide already, and a lone surrogate in it is for the
// caller's name rules to catch.
std::optional<std::u16string> NameText(const std::filesystem::path& name);

}  // namespace pagimor::fs
