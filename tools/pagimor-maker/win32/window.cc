/*
 * Shows a MakerState in a dialog from the program's resources and feeds the author's clicks, drops
 * and keys into it. Checks, runs and previews run on Workers threads; these do not set controls
 * themselves but Post a function, carried in a kPosted message, that Handle runs on the window's
 * thread. After each change Refresh, FillReport and FillLeaveOut read the state back, so the
 * controls follow the state. Run drives the message loop; the destructor stops a run, joins the
 * threads and frees what was posted but never run.
 */
#include "window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "leave_out.h"
#include "paths.h"
#include "resource.h"

namespace pagimor::maker::win32 {
namespace {

namespace stdfs = std::filesystem;

// A function posted from a worker thread, run on the window's.
constexpr UINT kPosted = WM_APP + 1;

constexpr wchar_t kTitle[] = L"Pagimor Book Maker";

// Gives up a COM reference with Release, so ComPtr lets go of an interface on every early return.
template <typename T>
struct ComRelease {
  void operator()(T* p) const {
    if (p != nullptr) p->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

}  // namespace

// Two calls: the first measures the UTF-16 length, the second converts into a string of that size.
std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The same two calls, from UTF-16 to UTF-8.
std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

MakerWindow::MakerWindow(HINSTANCE instance, const pack::ViewerLookup& linux, const pack::ViewerLookup& windows)
    : checks_(
          state_, [this](FolderChecks::Work work) { workers_.Start(std::move(work)); },
          [this](FolderChecks::Work then) { Post([then = std::move(then)](MakerWindow&) { then(); }); },
          [this] {
            FillReport();
            Refresh();
          }) {
  // The viewers are set before the dialog exists, so the first Refresh already shows each system's
  // choice.
  state_.SetViewers(linux, windows);
  // CreateDialogParamW sends WM_INITDIALOG with this as its parameter, and Proc stores it for
  // Handle; a failed creation leaves hwnd_ null, and Run then returns 1.
  hwnd_ = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAKER), nullptr, &MakerWindow::Proc,
                               reinterpret_cast<LPARAM>(this));
  if (hwnd_ == nullptr) return;
  // The title bar's and the task bar's icon, as Explorer shows the program.
  // Shared icons belong to the system: nothing to destroy.
  for (const auto& [which, metric] : {std::pair<WPARAM, int>{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
    const int size = ::GetSystemMetrics(metric);
    if (HANDLE icon = ::LoadImageW(instance, MAKEINTRESOURCEW(IDI_MAKER), IMAGE_ICON, size, size, LR_SHARED)) {
      ::SendMessageW(hwnd_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
    }
  }
  const HWND report = Item(IDC_REPORT);
  // A click anywhere on a row selects the whole row.
  ListView_SetExtendedListViewStyle(report, LVS_EX_FULLROWSELECT);
  const struct {
    const wchar_t* title;
    int width;
  } columns[] = {{L"Kind", 60}, {L"File", 120}, {L"For", 70}, {L"What is wrong, and what to do", 560}};
  // The four columns match the four cells FillReport writes, in the same order.
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(columns[i].title);
    column.cx = columns[i].width;
    ::SendMessageW(report, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  ::DragAcceptFiles(hwnd_, TRUE);
  // With no folder yet, the list holds only the defaults.
  FillLeaveOut();
  Refresh();
}

MakerWindow::~MakerWindow() {
  // The run is stopped first so that its worker ends; once every thread is joined nothing posts
  // any more, and the queued messages can be drained.
  if (stop_) stop_->Stop();
  workers_.JoinAll();
  // What the threads posted and nobody ran.
  MSG message;
  while (hwnd_ != nullptr && ::PeekMessageW(&message, hwnd_, kPosted, kPosted, PM_REMOVE)) {
    // Each posted function was made with new in Post and belongs to its message; those never
    // handled are deleted here.
    delete reinterpret_cast<std::function<void(MakerWindow&)>*>(message.lParam);
  }
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

INT_PTR CALLBACK MakerWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_INITDIALOG stores the window object in DWLP_USER; messages before it find none and get
  // FALSE, the dialog's default handling.
  if (message == WM_INITDIALOG) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    reinterpret_cast<MakerWindow*>(lParam)->hwnd_ = hwnd;
    return TRUE;
  }
  auto* self = reinterpret_cast<MakerWindow*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  return self != nullptr ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR MakerWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kPosted: {
      // The message owns the function: the unique_ptr deletes it once it has run.
      std::unique_ptr<std::function<void(MakerWindow&)>> then(
          reinterpret_cast<std::function<void(MakerWindow&)>*>(lParam));
      (*then)(*this);
      return TRUE;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Selecting a report row shows its file and text in full; the row index is looked up in
      // Lines(), which FillReport inserted in the same order.
      if (header->idFrom == IDC_REPORT && header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        const std::vector<ReportLine> lines = state_.Lines();
        if ((change->uNewState & LVIS_SELECTED) != 0 && change->iItem >= 0 &&
            static_cast<std::size_t>(change->iItem) < lines.size()) {
          const ReportLine& line = lines[static_cast<std::size_t>(change->iItem)];
          SetText(IDC_DETAIL, (line.file.empty() ? std::string() : line.file + ": ") + line.text);
        }
      }
      // FALSE leaves the list's own handling to the dialog.
      return FALSE;
    }
    case WM_ACTIVATE:
      // Back from the editor where the author fixed something: check again.
      if (LOWORD(wParam) != WA_INACTIVE) Recheck();
      return FALSE;
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      // Only the first dropped item is used; anything that is not a folder gets the hint instead.
      wchar_t path[MAX_PATH * 4];
      const UINT got = ::DragQueryFileW(drop, 0, path, static_cast<UINT>(std::size(path)));
      ::DragFinish(drop);
      std::error_code ec;
      if (got == 0 || !stdfs::is_directory(stdfs::path(path), ec)) {
        ::MessageBoxW(hwnd_, L"Drop the folder that holds the book's index.html, not a file.", kTitle,
                      MB_OK | MB_ICONINFORMATION);
      } else {
        OpenFolder(Utf8(path));
      }
      return TRUE;
    }
    case WM_CLOSE:
      // Closing asks a run to stop and ends the loop in Run; the threads are joined when the
      // window object is destroyed.
      if (stop_) stop_->Stop();
      ::PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

void MakerWindow::OnCommand(int id, int code) {
  // While Refresh sets the controls, commands they raise are ignored, so the state is not fed its
  // own values back.
  if (refreshing_) return;
  switch (id) {
    case IDC_CHOOSE: {
      const std::string folder = ChooseFolder(L"Choose the folder that holds the book", state_.folder());
      if (!folder.empty()) OpenFolder(folder);
      break;
    }
    case IDC_SAVE_TO: {
      const std::string folder = ChooseFolder(L"Choose where the books go", state_.OutputFolder());
      // Cancelling the chooser leaves the place to save to as it was.
      if (!folder.empty()) state_.SetSaveTo(folder);
      Refresh();
      break;
    }
    case IDC_LINUX:
    case IDC_WINDOWS:
      if (code == BN_CLICKED) {
        // The box's state after the click goes to Choose, which keeps a system without a viewer
        // unchosen; Refresh then shows that.
        state_.Choose(id == IDC_LINUX ? System::Linux : System::Windows,
                      ::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED);
        Refresh();
      }
      break;
    case IDC_MAKE: OnMake(); break;
    case IDC_STOP:
    case IDCANCEL:  // Esc
      // stop_ exists only during a run; Stop or Esc without one does nothing.
      if (stop_) {
        stop_->Stop();
        SetText(IDC_OUTCOME, "Stopping…");
      }
      break;
    case IDC_PREVIEW:
      if (state_.Preview().sensitive) {
        // PreviewLine returns only when the book is closed, so it runs on a worker; a line is
        // posted only when the preview failed.
        workers_.Start([this, folder = state_.folder()] {
          const std::string line = PreviewLine(folder);
          if (line.empty()) return;
          Post([line](MakerWindow& w) { w.SetText(IDC_OUTCOME, line); });
        });
      }
      break;
    case IDC_SHOW:
      // The folder of the last run's books; empty when that run wrote none.
      if (!writtenIn_.empty()) {
        ::ShellExecuteW(hwnd_, L"open", Wide(writtenIn_).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      }
      break;
    case IDC_ADD: OnAddPattern(); break;
    case IDOK:  // Enter: in the pattern box it adds the pattern, as Add does
      // Enter in any other control does nothing.
      if (::GetFocus() == Item(IDC_PATTERN)) OnAddPattern();
      break;
    case IDC_REMOVE: OnRemovePattern(); break;
    case IDC_LEAVE_OUT:
      // A new selection can change whether Remove may be used.
      if (code == LBN_SELCHANGE) Refresh();
      break;
    default: break;
  }
}

void MakerWindow::SetText(int id, const std::string& text) const { ::SetDlgItemTextW(hwnd_, id, Wide(text).c_str()); }
void MakerWindow::Show(int id, bool shown) const { ::ShowWindow(Item(id), shown ? SW_SHOW : SW_HIDE); }
void MakerWindow::Enable(int id, bool enabled) const {
  // A control about to be greyed that has the focus hands it on first, so
  // that the keyboard never lands nowhere.
  if (!enabled && ::GetFocus() == Item(id)) ::SendMessageW(hwnd_, WM_NEXTDLGCTL, 0, FALSE);
  ::EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

void MakerWindow::Refresh() {
  refreshing_ = true;
  const std::string& folder = state_.folder();
  SetText(IDC_FOLDER, folder.empty() ? "No folder chosen" : folder);
  SetText(IDC_SUMMARY, state_.Summary());
  const struct {
    System system;
    int check;
    int reason;
  } choices[] = {{System::Linux, IDC_LINUX, IDC_LINUX_REASON}, {System::Windows, IDC_WINDOWS, IDC_WINDOWS_REASON}};
  for (const auto& c : choices) {
    const Sensitivity choice = state_.Choice(c.system);
    ::CheckDlgButton(hwnd_, c.check, state_.chosen(c.system) ? BST_CHECKED : BST_UNCHECKED);
    Enable(c.check, choice.sensitive);
    // The reasons beside the systems are blanked during a run; the Make reason already says why.
    SetText(c.reason, state_.busy() ? std::string() : choice.reason);
  }
  const Sensitivity make = state_.MakeBooks();
  Enable(IDC_MAKE, make.sensitive);
  SetText(IDC_MAKE_REASON, make.reason);
  Enable(IDC_PREVIEW, state_.Preview().sensitive);
  // The folder's controls need a folder and no run under way.
  const bool idle = !folder.empty() && !state_.busy();
  Enable(IDC_SAVE_TO, idle);
  Enable(IDC_CHOOSE, !state_.busy());
  Enable(IDC_PATTERN, idle);
  Enable(IDC_ADD, idle);
  const LRESULT selected = ::SendMessageW(Item(IDC_LEAVE_OUT), LB_GETCURSEL, 0, 0);
  // Remove works only on a selected row that is one of the folder's own patterns.
  Enable(IDC_REMOVE, idle && selected != LB_ERR && static_cast<std::size_t>(selected) < leaveOut_.size() &&
                         leaveOut_[static_cast<std::size_t>(selected)].removable);
  SetText(IDC_SAVE_TO_LABEL, folder.empty() ? std::string() : "Books go to " + state_.OutputFolder());
  // The progress bar and Stop are shown only during a run.
  Show(IDC_PROGRESS, state_.busy());
  Show(IDC_STOP, state_.busy());
  refreshing_ = false;
}

void MakerWindow::FillReport() {
  const HWND report = Item(IDC_REPORT);
  ListView_DeleteAllItems(report);
  int row = 0;
  for (const ReportLine& line : state_.Lines()) {
    const std::wstring cells[] = {line.error ? L"Error" : L"Warning", Wide(line.file),
                                  line.systems.empty() ? L"All" : Wide(line.systems), Wide(line.text)};
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(cells[0].c_str());
    ::SendMessageW(report, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (int column = 1; column < 4; ++column) {
      LVITEMW cell{};
      cell.iSubItem = column;
      cell.pszText = const_cast<wchar_t*>(cells[column].c_str());
      ::SendMessageW(report, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    }
    ++row;
  }
  // The detail is emptied; selecting the first row below fills it again through LVN_ITEMCHANGED.
  SetText(IDC_DETAIL, "");
  if (row > 0) {
    LVITEMW first{};
    first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    first.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(report, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
  }
}

void MakerWindow::FillLeaveOut() {
  const HWND list = Item(IDC_LEAVE_OUT);
  ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // The rows are kept beside the list: Refresh and OnRemovePattern find a row by the list box's
  // selection index.
  leaveOut_ = LeaveOutRows(state_.folder());
  for (const LeaveOutRow& row : leaveOut_) {
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(row.shown).c_str()));
  }
}

void MakerWindow::Post(std::function<void(MakerWindow&)> then) const {
  // Called from any thread: the function is moved to the heap and its pointer carried in the
  // message; if posting fails it is deleted and never runs.
  auto* posted = new std::function<void(MakerWindow&)>(std::move(then));
  if (!::PostMessageW(hwnd_, kPosted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void MakerWindow::OpenFolder(const std::string& folder) {
  // During a run Open refuses, and the window stays as it was.
  if (!checks_.Open(folder)) return;
  // The last outcome and Show in folder belong to the folder before.
  SetText(IDC_OUTCOME, "");
  Show(IDC_SHOW, false);
  FillLeaveOut();
  FillReport();
  Refresh();
}

std::string MakerWindow::ChooseFolder(const wchar_t* title, const std::string& shown) const {
  IFileOpenDialog* raw = nullptr;
  // Any failure, including a cancelled dialog, returns empty.
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&raw)))) return {};
  const ComPtr<IFileOpenDialog> dialog(raw);
  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  dialog->SetTitle(title);
  // Opened where the choice is made: the folder shown picked out in the
  // one around it, so that Enter takes it.
  std::error_code ec;
  const stdfs::path folder = pack::ToPath(shown);
  // Shown "C:\books\quiz" opens the dialog in "C:\books" with "quiz" as the name, so Enter picks
  // it again; a root or a folder that is not there leaves the dialog's own start.
  if (!shown.empty() && stdfs::is_directory(folder, ec) && folder.has_parent_path() && folder.has_filename()) {
    IShellItem* rawParent = nullptr;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.parent_path().c_str(), nullptr, IID_PPV_ARGS(&rawParent)))) {
      const ComPtr<IShellItem> parent(rawParent);
      dialog->SetFolder(parent.get());
      dialog->SetFileName(folder.filename().c_str());
    }
  }
  if (FAILED(dialog->Show(hwnd_))) return {};
  IShellItem* rawItem = nullptr;
  if (FAILED(dialog->GetResult(&rawItem))) return {};
  const ComPtr<IShellItem> item(rawItem);
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return {};
  // The dialog's path is copied and then freed with CoTaskMemFree.
  std::string chosen = Utf8(path);
  ::CoTaskMemFree(path);
  return chosen;
}

void MakerWindow::OnMake() {
  // Checked again here, so nothing is asked while the books cannot be made.
  if (!state_.MakeBooks().sensitive) return;
  if (const std::string note = state_.CannotWriteNote(); !note.empty()) {
    ::MessageBoxW(hwnd_, Wide(note).c_str(), kTitle, MB_OK | MB_ICONINFORMATION);
    const std::string folder = ChooseFolder(L"Choose where the books go", {});
    // If the author cancels the chooser, no run starts.
    if (folder.empty()) return;
    state_.SetSaveTo(folder);
    Refresh();
  }
  // The question defaults to No, so Enter does not replace books.
  if (const std::string question = state_.ReplaceQuestion();
      !question.empty() &&
      ::MessageBoxW(hwnd_, Wide(question).c_str(), kTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  // A new token for each run; the worker holds its own reference, so the token outlives stop_
  // being reset in OnBooksMade.
  stop_ = std::make_shared<pack::StopToken>();
  state_.SetBusy(true);
  SetText(IDC_OUTCOME, "Making books…");
  Show(IDC_SHOW, false);
  ::SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, 1000);
  ::SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
  // Refresh greys Make and shows Stop; focus moves onto Stop next, so Enter can stop the run.
  Refresh();
  ::SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_STOP)), TRUE);
  // The worker gets the run from NextRun and reads nothing else of the state.
  workers_.Start([this, run = state_.NextRun(), stop = stop_] {
    std::vector<TargetResult> results = MakeBooks(run, *stop, [this](double done, const std::string& text) {
      // The share from 0 to 1 becomes a position within the range of 1000 set above: 0.75 is
      // posted as 750.
      Post([position = static_cast<WPARAM>(1000.0 * done), text](MakerWindow& w) {
        // Progress that arrives after a stop or after the run has ended is dropped, so "Stopping…"
        // and the outcome line are not overwritten.
        if (!w.state_.busy() || w.stop_->stopped()) return;
        ::SendMessageW(w.Item(IDC_PROGRESS), PBM_SETPOS, position, 0);
        w.SetText(IDC_OUTCOME, text);
      });
    });
    // The results are posted last, after every progress message of the run.
    Post([results = std::move(results)](MakerWindow& w) mutable { w.OnBooksMade(std::move(results)); });
  });
}

void MakerWindow::OnBooksMade(std::vector<TargetResult> results) {
  state_.SetBusy(false);
  stop_.reset();
  // The folder Show in folder opens; empty when no book was written.
  writtenIn_ = WrittenIn(results);
  const bool written = !writtenIn_.empty();
  SetText(IDC_OUTCOME, OutcomeLine(results));
  Show(IDC_SHOW, written);
  // Focus then goes to Show in folder when a book was written, else back to Make.
  Refresh();
  ::SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(written ? IDC_SHOW : IDC_MAKE)), TRUE);
  // The folder was not checked during the run; it is checked now.
  Recheck();
}

void MakerWindow::OnAddPattern() {
  if (state_.folder().empty() || state_.busy()) return;
  // The pattern box is read up to 1023 characters.
  wchar_t text[1024] = {};
  ::GetDlgItemTextW(hwnd_, IDC_PATTERN, text, static_cast<int>(std::size(text)));
  const std::string pattern = Utf8(text);
  if (pattern.empty()) return;
  std::string problem;
  // On failure the problem is shown and the box keeps its text for another try.
  if (!pack::AddLeaveOut(state_.folder(), pattern, problem)) {
    ::MessageBoxW(hwnd_, Wide("The pattern was not kept: " + problem).c_str(), kTitle, MB_OK | MB_ICONERROR);
    return;
  }
  SetText(IDC_PATTERN, "");
  FillLeaveOut();
  // The author's patterns come after the defaults, below the list's fold:
  // the one just added is selected, and so scrolled to, so that the author
  // sees it went in and can take it out again with Remove.
  const std::string trimmed = pack::TrimmedPattern(pattern);
  const auto added = std::find_if(leaveOut_.begin(), leaveOut_.end(),
                                  [&trimmed](const LeaveOutRow& row) { return row.removable && row.pattern == trimmed; });
  if (added != leaveOut_.end()) {
    ::SendMessageW(Item(IDC_LEAVE_OUT), LB_SETCURSEL, static_cast<WPARAM>(added - leaveOut_.begin()), 0);
  }
  Refresh();
  // A changed pattern changes what the check finds.
  Recheck();
}

void MakerWindow::OnRemovePattern() {
  const LRESULT selected = ::SendMessageW(Item(IDC_LEAVE_OUT), LB_GETCURSEL, 0, 0);
  // The same rule Refresh uses to enable Remove, checked again here.
  if (state_.busy() || selected == LB_ERR || static_cast<std::size_t>(selected) >= leaveOut_.size() ||
      !leaveOut_[static_cast<std::size_t>(selected)].removable) {
    return;
  }
  std::string problem;
  if (!pack::RemoveLeaveOut(state_.folder(), leaveOut_[static_cast<std::size_t>(selected)].pattern, problem)) {
    ::MessageBoxW(hwnd_, Wide("The pattern was not taken out: " + problem).c_str(), kTitle, MB_OK | MB_ICONERROR);
    return;
  }
  FillLeaveOut();
  Refresh();
  // The check runs again without the pattern just removed.
  Recheck();
}

int MakerWindow::Run() {
  if (hwnd_ == nullptr) return 1;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    // F5 is caught before IsDialogMessageW, whichever control has the focus, and checks the folder
    // again.
    if (message.message == WM_KEYDOWN && message.wParam == VK_F5) {
      Recheck();
      continue;
    }
    // IsDialogMessageW handles Tab, Enter and Esc, turning Enter and Esc into IDOK and IDCANCEL
    // for OnCommand.
    if (::IsDialogMessageW(hwnd_, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  // The loop ends when GetMessageW returns 0 for the WM_QUIT posted on close, or -1 on an error.
  return 0;
}

}  // namespace pagimor::maker::win32
