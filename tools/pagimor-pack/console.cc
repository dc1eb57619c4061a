/*
 * Routes the packer's messages either to stderr, prefixed with the program's name, or to the
 * innermost MessageSink of the calling thread. Each sink links itself into a per-thread chain when
 * it is built and restores the previous sink when it is destroyed. Sinks must therefore end in
 * reverse order, on the thread that made them. ConsoleHost turns the viewer's messages into single
 * lines sent through Complain. Progress draws its line only for large work when no sink is active.
 */
#include "console.h"

#include <algorithm>

#include "platform/process.h"

namespace pagimor::pack {
namespace {

// This is 16 MiB (16,777,216 bytes); smaller work never shows a progress line.
constexpr std::int64_t kProgressThreshold = 16 * 1024 * 1024;

// The innermost sink of each thread; a thread without one writes to stderr.
thread_local MessageSink* currentSink = nullptr;

// Carriage returns are dropped and newlines become spaces, so "a\r\nb" becomes "a b".
std::string OneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    line.push_back(c == '\n' ? ' ' : c);
  }
  return line;
}

}  // namespace

void Print(std::string_view text) { proc::WriteText(proc::Stream::Output, text); }

MessageSink::MessageSink(std::function<void(std::string_view)> take)
    : take_(std::move(take)), previous_(currentSink) {
  currentSink = this;
}

MessageSink::~MessageSink() { currentSink = previous_; }

MessageSink* MessageSink::Current() { return currentSink; }

void Complain(std::string_view text) {
  if (currentSink != nullptr) {
    currentSink->Take(text);
    return;
  }
  std::string line = "pagimor-pack: ";
  line += text;
  line += '\n';
  proc::WriteText(proc::Stream::Error, line);
}

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

void ConsoleHost::ShowPlainMessage(std::string_view text) { Complain(subject_ + ": " + OneLine(text)); }

std::int32_t ConsoleHost::ShowLangMessage(std::string_view text, LangMessageType, LangMessageButtons, std::int32_t,
                                          MessageLanguage) {
  if (tellsViewerMessages_) Complain(subject_ + ": " + OneLine(text));
  // It returns 1 even when the message is not passed on.
  return 1;  // as if OK had been pressed
}

Progress::Progress(std::string verb, std::int64_t bytes)
    : verb_(std::move(verb)), shown_(bytes >= kProgressThreshold && currentSink == nullptr && proc::IsTerminal(proc::Stream::Error)) {}

Progress::~Progress() {
  // Blanks over the line rather than an escape sequence, which not every
  // console understands.
  if (shown_ && width_ > 0) proc::WriteText(proc::Stream::Error, "\r" + std::string(width_, ' ') + "\r");
}

void Progress::Step(int done, int total) {
  if (!shown_) return;
  const std::string line =
      "pagimor-pack: " + verb_ + " " + std::to_string(done) + " of " + std::to_string(total) + " files";
  width_ = std::max(width_, line.size());
  // No newline is written, so the next Step overwrites this line in place.
  proc::WriteText(proc::Stream::Error, "\r" + line);
}

}  // namespace pagimor::pack
