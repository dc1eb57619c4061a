#pragma once
// The Book Maker's window on Windows: the dialog IDD_MAKER showing a
// MakerState. Checks, books and previews run on threads of their own and
// report back as posted messages, so the window repaints and answers all
// the while.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "book_maker.h"
#include "model.h"

namespace pagimor::maker::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

class MakerWindow {
 public:
  MakerWindow(HINSTANCE instance, const pack::ViewerLookup& linux, const pack::ViewerLookup& windows);
  MakerWindow(const MakerWindow&) = delete;
  MakerWindow& operator=(const MakerWindow&) = delete;
  // Stops books being made and waits for every thread of the window.
  ~MakerWindow();

  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  void OpenFolder(const std::string& folder);
  // Checks the folder again, unless books are being made.
  void Recheck() { checks_.Recheck(); }
  [[nodiscard]] const MakerState& state() const { return state_; }
  // Whether a check or a run is under way.
  [[nodiscard]] bool working() const { return checks_.checking() || state_.busy(); }
  // Runs the messages until the window is closed; the exit code.
  int Run();

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int code);
  void Refresh();
  void FillReport();
  void FillLeaveOut();
  void Post(std::function<void(MakerWindow&)> then) const;
  void SetText(int id, const std::string& text) const;
  void Show(int id, bool shown) const;
  void Enable(int id, bool enabled) const;
  [[nodiscard]] HWND Item(int id) const { return ::GetDlgItem(hwnd_, id); }
  // It opens on shown (picked out in the folder around it) when that is a
  // folder.
  std::string ChooseFolder(const wchar_t* title, const std::string& shown) const;
  void OnMake();
  void OnBooksMade(std::vector<TargetResult> results);
  void OnAddPattern();
  void OnRemovePattern();

  HWND hwnd_ = nullptr;
  MakerState state_;
  Workers workers_;
  FolderChecks checks_;
  std::shared_ptr<pack::StopToken> stop_;
  bool refreshing_ = false;
  std::vector<LeaveOutRow> leaveOut_;  // the list's rows
  std::string writtenIn_;
};

}  // namespace pagimor::maker::win32
