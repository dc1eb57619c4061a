#include "tree.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "console.h"
#include "crowded.h"
#include "leave_out.h"
#include "pages.h"
#include "paths.h"
#include "platform/native_path.h"
#include "platform/text.h"
#include "vxwebtest/format.h"


namespace pagimor::pack {
namespace {

namespace stdfs = std::filesystem;

char16_t Fold(char16_t c) { return c == u'\\' ? u'/' : c; }

// One element of a set at pattern[i] (just after '['); the length of the
// set, with its closing ']', or 0 when it has none (then '[' is itself).
std::size_t MatchSet(std::u16string_view pattern, std::size_t i, char16_t c, bool& matched) {
  const std::size_t start = i;
  bool negate = false;
  if (i < pattern.size() && (pattern[i] == u'!' || pattern[i] == u'^')) {
    negate = true;
    ++i;
  }
  bool any = false;
  for (bool first = true; i < pattern.size() && (first || pattern[i] != u']'); first = false) {
    const char16_t low = Fold(pattern[i]);
    if (i + 2 < pattern.size() && pattern[i + 1] == u'-' && pattern[i + 2] != u']') {
      if (c >= low && c <= Fold(pattern[i + 2])) any = true;
      i += 3;
    } else {
      if (c == low) any = true;
      ++i;
    }
  }
  if (i >= pattern.size()) return 0;
  matched = any != negate && c != u'/';
  return i + 1 - start + 1;
}

// A pattern as a row of tokens, matched against a name by walking every
// place in the row at once, one character of the name at a time: the work
// grows with the name's length times the pattern's, never exponentially,
// however many stars the pattern holds.
struct Token {
  enum class Kind { Literal, One, Set, Star, AnyDepth } kind;
  char16_t literal = 0;
  std::size_t setStart = 0;  // of the set's '[' in the pattern
};

std::vector<Token> Tokenize(std::u16string_view p) {
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] == u'*') {
      const bool crossing = i + 1 < p.size() && p[i + 1] == u'*';
      tokens.push_back({crossing ? Token::Kind::AnyDepth : Token::Kind::Star});
      i += crossing ? 2 : 1;
    } else if (p[i] == u'?') {
      tokens.push_back({Token::Kind::One});
      ++i;
    } else if (bool unused = false; p[i] == u'[' && MatchSet(p, i + 1, u'a', unused) != 0) {
      tokens.push_back({Token::Kind::Set, 0, i});
      i += MatchSet(p, i + 1, u'a', unused);
    } else {
      // A '[' without its ']' stands for itself.
      tokens.push_back({Token::Kind::Literal, Fold(p[i])});
      ++i;
    }
  }
  return tokens;
}

bool Match(std::u16string_view p, std::u16string_view t, std::size_t* steps) {
  const std::vector<Token> tokens = Tokenize(p);
  const std::size_t n = tokens.size();
  // at[i]: the text so far is matched by the first i tokens. inside[i]: by
  // the first i and the star at i, which has taken at least one character.
  std::vector<char> at(n + 1, 0), inside(n + 1, 0);
  std::vector<char> nextAt(n + 1, 0), nextInside(n + 1, 0);
  const auto isStar = [&](std::size_t i) {
    return tokens[i].kind == Token::Kind::Star || tokens[i].kind == Token::Kind::AnyDepth;
  };
  // What a place reaches without taking a character: past a star, and
  // past "**/" altogether, which also matches no folder at all (but only
  // where the "**" has taken nothing).
  const auto close = [&](std::vector<char>& here, const std::vector<char>& within) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!isStar(i)) continue;
      if (here[i] || within[i]) here[i + 1] = 1;
      if (here[i] && tokens[i].kind == Token::Kind::AnyDepth && i + 1 < n &&
          tokens[i + 1].kind == Token::Kind::Literal && tokens[i + 1].literal == u'/') {
        here[i + 2] = 1;
      }
    }
  };
  at[0] = 1;
  close(at, inside);
  for (const char16_t c : t) {
    std::fill(nextAt.begin(), nextAt.end(), 0);
    std::fill(nextInside.begin(), nextInside.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!at[i] && !inside[i]) continue;
      if (steps != nullptr) ++*steps;
      const Token& token = tokens[i];
      bool taken = false;
      switch (token.kind) {
        case Token::Kind::Star:
          if (c != u'/') nextInside[i] = 1, any = true;
          break;
        case Token::Kind::AnyDepth:
          nextInside[i] = 1, any = true;
          break;
        case Token::Kind::One:
          taken = at[i] && c != u'/';
          break;
        case Token::Kind::Literal:
          taken = at[i] && token.literal == c;
          break;
        case Token::Kind::Set: {
          bool matched = false;
          if (at[i]) MatchSet(p, token.setStart + 1, c, matched);
          taken = matched;
          break;
        }
      }
      if (taken) nextAt[i + 1] = 1, any = true;
    }
    if (!any) return false;
    close(nextAt, nextInside);
    at.swap(nextAt);
    inside.swap(nextInside);
  }
  return at[n] != 0;
}

bool LeftOutByDefault(std::u16string_view name, bool isFolder) {
  return std::any_of(std::begin(kLeftOutByDefault), std::end(kLeftOutByDefault), [&](const LeftOut& entry) {
    return (isFolder || !entry.folderOnly) && EqualsIgnoringAsciiCase(name, entry.name);
  });
}

// What no book takes, whatever the patterns: the default names at any
// depth, and the folder's own list of patterns at its top.
bool LeftOutAlways(std::u16string_view path, std::u16string_view name, bool isFolder) {
  return LeftOutByDefault(name, isFolder) || (!isFolder && path == Widen(kLeaveOutFileName));
}

class TreeWalk {
 public:
  TreeWalk(const stdfs::path& root, const std::vector<std::string>& excludes,
           const std::function<void(const TreeProblem&)>& refuse)
      : refuse_(refuse), excludes_(excludes) {
    std::error_code ec;
    rootCanonical_ = stdfs::canonical(root, ec);
    for (const std::string& pattern : excludes) patterns_.push_back(Widen(pattern));
    leftOutBy.assign(patterns_.size(), 0);
  }

  void Walk(const stdfs::path& folder, const std::u16string& prefix) {
    std::error_code ec;
    std::vector<stdfs::directory_entry> entries;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
      Refuse(PathText(folder), ToUtf8(prefix), "cannot be read: " + ec.message());
      return;
    }
    for (const stdfs::directory_entry& entry : entries) Visit(entry, prefix);
  }

  std::vector<SourceFile> files;
  bool ok = true;
  bool leftOut = false;  // by default or by --exclude
  // Per --exclude pattern, the files it left out (those in a folder it
  // left out included), and the pattern that left out index.html at the
  // top, if one did.
  std::vector<std::size_t> leftOutBy;
  std::optional<std::string> indexLeftOutBy;

 private:
  void Refuse(const std::string& path, const std::string& entry, const std::string& why) {
    refuse_({entry, path, why});
    ok = false;
  }

  bool Excluded(std::u16string_view path, std::u16string_view name, bool isFolder) const {
    return LeftOutAlways(path, name, isFolder) || ExcludingPattern(path, isFolder) >= 0;
  }

  // The first --exclude pattern that leaves out path, or -1.
  int ExcludingPattern(std::u16string_view path, bool isFolder) const {
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      if (Excludes(patterns_[i], path, isFolder)) return static_cast<int>(i);
    }
    return -1;
  }

  // The files under a folder that is left out, counted without following
  // links; a folder that cannot be read counts what could be.
  static std::size_t FilesUnder(const stdfs::path& folder) {
    std::size_t count = 0;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_directory(ec)) ++count;
    }
    return count;
  }

  // The path beneath the folder, joined by '/', of the regular file inside
  // it that the link at path points to; nothing when it points anywhere
  // else, or into what is left out (then leftOutTarget is set).
  std::optional<std::u16string> LinkTarget(const stdfs::path& path, bool& leftOutTarget) const {
    std::error_code ec;
    leftOutTarget = false;
    const stdfs::path target = stdfs::canonical(path, ec);
    if (ec || rootCanonical_.empty() || !stdfs::is_regular_file(target, ec)) return std::nullopt;
    const auto [rootEnd, inside] = std::mismatch(rootCanonical_.begin(), rootCanonical_.end(), target.begin(), target.end());
    if (rootEnd != rootCanonical_.end() || inside == target.end()) return std::nullopt;
    // What the walk leaves out stays out when a link names it: a link to
    // .git/config would otherwise carry a repository's secrets.
    std::u16string relative;
    for (auto it = inside; it != target.end(); ++it) {
      const std::u16string name = FilePath(*it);
      relative += relative.empty() ? name : u'/' + name;
      if (Excluded(relative, name, std::next(it) != target.end())) leftOutTarget = true;
    }
    return relative;
  }

  void Visit(const stdfs::directory_entry& entry, const std::u16string& prefix) {
    const std::string shown = PathText(entry.path());
    // On Windows a lone surrogate is caught with the other name problems.
    const std::optional<std::u16string> name = fs::NameText(entry.path().filename());
    std::error_code ec;
    const stdfs::file_status own = entry.symlink_status(ec);
    const bool isFolder = stdfs::is_directory(own);
    const std::string prefixText = prefix.empty() ? std::string() : ToUtf8(prefix) + "/";
    if (!name) {
      Refuse(shown, prefixText + PathText(entry.path().filename()), "the name is not valid UTF-8");
      return;
    }
    const std::u16string path = prefix.empty() ? *name : prefix + u'/' + *name;
    const std::string entryText = ToUtf8(path);
    if (LeftOutAlways(path, *name, isFolder)) {
      leftOut = true;
      return;
    }
    if (const int pattern = ExcludingPattern(path, isFolder); pattern >= 0) {
      leftOut = true;
      leftOutBy[static_cast<std::size_t>(pattern)] += isFolder ? FilesUnder(entry.path()) : 1;
      if (path == u"index.html") indexLeftOutBy = excludes_[static_cast<std::size_t>(pattern)];
      return;
    }
    if (isFolder) {
      // A junction is a folder to the standard library: it is a link all
      // the same, and may lead out of the folder or into a loop.
      if (fs::EntryKindAt(FilePath(entry.path())) != fs::EntryKind::Folder) {
        Refuse(shown, entryText, "is a junction or a link to a folder; a book takes a link only when it points to a file "
                      "inside its folder");
        return;
      }
      // No entry below a path this long can be packed: the walk stops here
      // rather than follow a tree without end.
      if (path.size() >= static_cast<std::size_t>(kMaxNameUnits)) {
        Refuse(shown, entryText, "the folder's path is 255 UTF-16 units or longer, and a file's path in a book is at most 255");
        return;
      }
      Walk(entry.path(), path);
      return;
    }
    std::u16string source = path;
    if (stdfs::is_symlink(own)) {
      // A link may bring in a file of the tree under a second name, never
      // anything from outside it, nor a folder, nor what is left out.
      bool leftOutTarget = false;
      const std::optional<std::u16string> target = LinkTarget(entry.path(), leftOutTarget);
      std::error_code readError;
      const stdfs::path text = stdfs::read_symlink(entry.path(), readError);
      const std::string to = readError ? std::string() : " to " + Quote(PathText(text));
      if (leftOutTarget) {
        Refuse(shown, entryText, "is a symbolic link" + to + ", which is left out of the book (by default or by --exclude); "
                      "copy the file in, or leave the link out too");
        return;
      }
      if (!target) {
        Refuse(shown, entryText, "is a symbolic link" + to + "; a book takes a link only when it points to a file inside its folder");
        return;
      }
      source = *target;
    } else if (!stdfs::is_regular_file(own)) {
      Refuse(shown, entryText, "is not a regular file");
      return;
    }
    if (const std::string problem = EntryNameProblem(path); !problem.empty()) {
      Refuse(shown, entryText, problem);
      return;
    }
    SourceFile file;
    file.path = shown;
    file.filePath = FilePath(entry.path());
    file.name = path;
    file.utf8Name = ToUtf8(path);
    file.size = static_cast<std::int64_t>(stdfs::file_size(entry.path(), ec));
    if (ec) {
      Refuse(shown, entryText, "cannot be read: " + ec.message());
      return;
    }
    const std::optional<fs::FileIdentity> identity = fs::IdentityOf(FilePath(entry.path()));
    if (!identity) {
      Refuse(shown, entryText, "changed while it was packed; pack again");
      return;
    }
    file.source = std::move(source);
    file.identity = *identity;
    files.push_back(std::move(file));
  }

  const std::function<void(const TreeProblem&)>& refuse_;
  const std::vector<std::string>& excludes_;
  stdfs::path rootCanonical_;
  std::vector<std::u16string> patterns_;
};

}  // namespace

bool GlobMatches(std::u16string_view pattern, std::u16string_view text, std::size_t* steps) {
  return Match(pattern, text, steps);
}

bool Excludes(std::u16string_view pattern, std::u16string_view path, bool isFolder) {
  std::u16string p(pattern);
  std::replace(p.begin(), p.end(), u'\\', u'/');
  if (!p.empty() && p.back() == u'/') {
    if (!isFolder) return false;
    p.pop_back();
  }
  if (p.find(u'/') == std::u16string::npos) {
    const std::size_t slash = path.rfind(u'/');
    return Match(p, slash == std::u16string_view::npos ? path : path.substr(slash + 1), nullptr);
  }
  if (p.front() == u'/') p.erase(0, 1);
  return Match(p, path, nullptr);
}

bool CollectTree(const std::string& folderText, const std::vector<std::string>& excludes,
                 std::vector<SourceFile>& files, TreeSummary* summary) {
  return CollectTree(
      folderText, excludes, files,
      [](const TreeProblem& problem) {
        Complain(problem.shown.empty() ? problem.why : Quote(problem.shown) + ": " + problem.why);
      },
      summary);
}

std::string FolderProblem(const std::string& folderText) {
  std::error_code ec;
  const stdfs::file_status status = stdfs::status(ToPath(folderText), ec);
  if (stdfs::is_directory(status)) return {};
  if (!stdfs::exists(status)) {
    // A link that leads nowhere does not exist either, as far as a book goes.
    return Quote(folderText) + " does not exist; name the folder that holds the book's index.html";
  }
  return Quote(folderText) + " is not a folder; name the folder that holds the book's index.html";
}

bool CollectTree(const std::string& folderText, const std::vector<std::string>& excludes,
                 std::vector<SourceFile>& files, const std::function<void(const TreeProblem&)>& refuse,
                 TreeSummary* summary) {
  const auto say = [&refuse](const std::string& sentence) { refuse({"", "", sentence}); };
  const stdfs::path folder = ToPath(folderText);
  if (const std::string problem = FolderProblem(folderText); !problem.empty()) {
    say(problem);
    return false;
  }
  TreeWalk walk(folder, excludes, refuse);
  walk.Walk(folder, u"");
  if (summary != nullptr) {
    summary->leftOut = 0;
    summary->idlePatterns.clear();
    for (std::size_t i = 0; i < excludes.size(); ++i) {
      summary->leftOut += walk.leftOutBy[i];
      if (walk.leftOutBy[i] == 0 && std::find(summary->idlePatterns.begin(), summary->idlePatterns.end(),
                                              excludes[i]) == summary->idlePatterns.end()) {
        summary->idlePatterns.push_back(excludes[i]);
      }
    }
  }
  if (!walk.ok) return false;
  files = std::move(walk.files);
  // The order of the names' bytes, the same on every system.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.utf8Name < b.utf8Name; });
  if (files.empty()) {
    // .git alone, say: the folder is not empty, but nothing in it is packed.
    say(Quote(folderText) + (walk.leftOut ? " holds only what is left out" : " is empty"));
    return false;
  }
  if (files.size() > static_cast<std::size_t>(kMaxFileCount)) {
    say(Quote(folderText) + " holds " + std::to_string(files.size()) + " files; a book holds at most " +
             std::to_string(kMaxFileCount) + " (counted in all its subfolders, without what is left out)" +
             ExcludeHints(files));
    return false;
  }
  if (std::none_of(files.begin(), files.end(), [](const SourceFile& f) { return f.name == u"index.html"; })) {
    std::string hint;
    if (walk.indexLeftOutBy) {
      hint = "; its index.html is left out by " + PatternNamed(folderText, *walk.indexLeftOutBy) +
             ": change that pattern so that it spares index.html";
    } else {
      std::vector<std::u16string> names;
      for (const SourceFile& f : files) names.push_back(f.name);
      hint = IndexHint(names, folderText);
      if (hint.empty()) {
        // Still something to do: the one page at the top is likely the
        // start page under another name.
        std::vector<std::u16string> pages;
        for (const std::u16string& name : names) {
          if (name.find(u'/') == std::u16string::npos && (name.ends_with(u".html") || name.ends_with(u".htm"))) {
            pages.push_back(name);
          }
        }
        hint = pages.size() == 1 ? "; it has " + ToUtf8(pages[0]) + ": if the book opens on it, rename it to index.html"
                                 : "; put the page the book opens on at the folder's top, named index.html";
      }
    }
    say(Quote(folderText) + " has no index.html, the page a book opens on" + hint);
    return false;
  }
  return true;
}

}  // namespace pagimor::pack
