#pragma once
// The Book Maker's window on the GTK desktop, laid out in maker.ui. It
// shows a MakerState and feeds it what the author does; checks, books and
// previews run on threads of their own and report back through the main
// loop, so the window repaints and answers all the while.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "book_maker.h"
#include "model.h"

namespace pagimor::maker::gtk {

// Makes the window's layout known to GtkBuilder; once per process.
void RegisterResources();

class MakerWindow {
 public:
  // The viewers as found for each system. closed runs when the author
  // closes the window.
  MakerWindow(const pack::ViewerLookup& linux, const pack::ViewerLookup& windows, std::function<void()> closed = {});
  MakerWindow(const MakerWindow&) = delete;
  MakerWindow& operator=(const MakerWindow&) = delete;
  // Stops books being made and waits for every thread of the window (a
  // preview still open keeps it until the book is closed).
  ~MakerWindow();

  [[nodiscard]] GtkWindow* window() const { return window_; }
  void Show();
  // A folder from the command line, a drop or the chooser.
  void OpenFolder(const std::string& folder);
  // Checks the folder again, unless books are being made.
  void Recheck() { checks_.Recheck(); }
  [[nodiscard]] const MakerState& state() const { return state_; }
  // Whether a check or a run is under way.
  [[nodiscard]] bool working() const { return checks_.checking() || state_.busy(); }
  // A widget of the layout by its id, for tests.
  [[nodiscard]] GtkWidget* Widget(const char* id) const;
  // Answers the window's questions (replace the books there?) in place of
  // a dialog: for tests.
  void AnswerQuestionsWith(std::function<bool(const std::string& question)> answer) { answer_ = std::move(answer); }

 private:
  struct Alive;

  void Bind();
  void Refresh();
  void FillReport();
  void FillLeaveOut();
  // Runs then on the window's thread, unless the window is gone by then.
  void Post(std::function<void(MakerWindow&)> then) const;

  void OnChooseFolder();
  void OnSaveTo();
  void OnMake();
  void OnCancel();
  void OnPreview();
  void OnShowInFolder();
  void OnAddPattern();
  void OnRemovePattern();
  void OnDrop(GtkSelectionData* data);
  void OnBooksMade(std::vector<TargetResult> results);
  void Tell(const std::string& text, GtkMessageType type = GTK_MESSAGE_ERROR) const;
  bool Ask(const std::string& question, const char* yes) const;
  // The folder the system's chooser gave, or empty.
  // It opens on shown (picked out in the folder around it) when that is a
  // folder.
  std::string ChooseFolder(const char* title, const std::string& shown) const;
  // Selects an author's pattern in the Leave out list and scrolls to it.
  void ShowPattern(const std::string& pattern);

  GtkBuilder* builder_ = nullptr;
  GtkWindow* window_ = nullptr;
  std::function<void()> closed_;
  std::function<bool(const std::string&)> answer_;
  MakerState state_;
  std::shared_ptr<Alive> alive_;
  Workers workers_;
  FolderChecks checks_;
  std::shared_ptr<pack::StopToken> stop_;
  bool refreshing_ = false;
  std::string writtenIn_;  // where the last run wrote its books
};

}  // namespace pagimor::maker::gtk
