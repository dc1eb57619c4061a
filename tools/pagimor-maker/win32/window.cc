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
#include "tree.h"

namespace pagimor::maker::win32 {
namespace {

namespace stdfs = std::filesystem;

// A function posted from a worker thread, run on the window's.
constexpr UINT kPosted = WM_APP + 1;

constexpr wchar_t kTitle[] = L"Pagimor Book Maker";

template <typename T>
struct ComRelease {
  void operator()(T* p) const {
    if (p != nullptr) p->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease<T>>;

}  // namespace

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

MakerWindow::MakerWindow(HINSTANCE instance, const pack::ViewerLookup& linux, const pack::ViewerLookup& windows) {
  viewers_[0] = linux.path.value_or("");
  viewers_[1] = windows.path.value_or("");
  state_.SetViewers(linux, windows);
  hwnd_ = ::CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_MAKER), nullptr, &MakerWindow::Proc,
                               reinterpret_cast<LPARAM>(this));
  if (hwnd_ == nullptr) return;
  const HWND report = Item(IDC_REPORT);
  ListView_SetExtendedListViewStyle(report, LVS_EX_FULLROWSELECT);
  const struct {
    const wchar_t* title;
    int width;
  } columns[] = {{L"Kind", 60}, {L"File", 120}, {L"For", 70}, {L"What is wrong, and what to do", 560}};
  for (int i = 0; i < 4; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<wchar_t*>(columns[i].title);
    column.cx = columns[i].width;
    ::SendMessageW(report, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  ::DragAcceptFiles(hwnd_, TRUE);
  FillLeaveOut();
  Refresh();
}

MakerWindow::~MakerWindow() {
  if (stop_) stop_->Stop();
  for (Job& job : jobs_) job.thread.join();
  // What the threads posted and nobody ran.
  MSG message;
  while (hwnd_ != nullptr && ::PeekMessageW(&message, hwnd_, kPosted, kPosted, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void(MakerWindow&)>*>(message.lParam);
  }
  if (hwnd_ != nullptr) ::DestroyWindow(hwnd_);
}

INT_PTR CALLBACK MakerWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
      if (header->idFrom == IDC_REPORT && header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        const std::vector<ReportLine> lines = state_.Lines();
        if ((change->uNewState & LVIS_SELECTED) != 0 && change->iItem >= 0 &&
            static_cast<std::size_t>(change->iItem) < lines.size()) {
          const ReportLine& line = lines[static_cast<std::size_t>(change->iItem)];
          SetText(IDC_DETAIL, (line.file.empty() ? std::string() : line.file + ": ") + line.text);
        }
      }
      return FALSE;
    }
    case WM_ACTIVATE:
      // Back from the editor where the author fixed something: check again.
      if (LOWORD(wParam) != WA_INACTIVE) Recheck();
      return FALSE;
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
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
      if (stop_) stop_->Stop();
      ::PostQuitMessage(0);
      return TRUE;
    default:
      return FALSE;
  }
}

void MakerWindow::OnCommand(int id, int code) {
  if (refreshing_) return;
  switch (id) {
    case IDC_CHOOSE: {
      const std::string folder = ChooseFolder(L"Choose the folder that holds the book", state_.folder());
      if (!folder.empty()) OpenFolder(folder);
      break;
    }
    case IDC_SAVE_TO: {
      const std::string folder = ChooseFolder(L"Choose where the books go", state_.OutputFolder());
      if (!folder.empty()) state_.SetSaveTo(folder);
      Refresh();
      break;
    }
    case IDC_LINUX:
    case IDC_WINDOWS:
      if (code == BN_CLICKED) {
        state_.Choose(id == IDC_LINUX ? System::Linux : System::Windows,
                      ::IsDlgButtonChecked(hwnd_, id) == BST_CHECKED);
        Refresh();
      }
      break;
    case IDC_MAKE: OnMake(); break;
    case IDC_STOP:
    case IDCANCEL:  // Esc
      if (stop_) {
        stop_->Stop();
        SetText(IDC_OUTCOME, "Stopping…");
      }
      break;
    case IDC_PREVIEW:
      if (state_.Preview().sensitive) {
        Spawn([this, folder = state_.folder()] {
          std::vector<std::string> messages = pack::PreviewFolder(folder);
          if (messages.empty()) return;
          Post([text = "Preview: " + WindowWords(messages.front())](MakerWindow& w) { w.SetText(IDC_OUTCOME, text); });
        });
      }
      break;
    case IDC_SHOW:
      if (!writtenIn_.empty()) {
        ::ShellExecuteW(hwnd_, L"open", Wide(writtenIn_).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      }
      break;
    case IDC_ADD: OnAddPattern(); break;
    case IDOK:  // Enter: in the pattern box it adds the pattern, as Add does
      if (::GetFocus() == Item(IDC_PATTERN)) OnAddPattern();
      break;
    case IDC_REMOVE: OnRemovePattern(); break;
    case IDC_LEAVE_OUT:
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
    SetText(c.reason, state_.busy() ? std::string() : choice.reason);
  }
  const Sensitivity make = state_.MakeBooks();
  Enable(IDC_MAKE, make.sensitive);
  SetText(IDC_MAKE_REASON, make.reason);
  Enable(IDC_PREVIEW, state_.Preview().sensitive);
  const bool idle = !folder.empty() && !state_.busy();
  Enable(IDC_SAVE_TO, idle);
  Enable(IDC_CHOOSE, !state_.busy());
  Enable(IDC_PATTERN, idle);
  Enable(IDC_ADD, idle);
  const LRESULT selected = ::SendMessageW(Item(IDC_LEAVE_OUT), LB_GETCURSEL, 0, 0);
  Enable(IDC_REMOVE, idle && selected != LB_ERR && static_cast<std::size_t>(selected) >= defaults_);
  SetText(IDC_SAVE_TO_LABEL, folder.empty() ? std::string() : "Books go to " + state_.OutputFolder());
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
  leaveOut_.clear();
  for (const pack::LeftOut& left : pack::kLeftOutByDefault) {
    std::string pattern;
    for (const char16_t c : left.name) pattern.push_back(static_cast<char>(c));
    if (left.folderOnly) pattern += "/";
    leaveOut_.push_back(pattern);
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(pattern + "   (always left out)").c_str()));
  }
  defaults_ = leaveOut_.size();
  if (state_.folder().empty()) return;
  for (const std::string& pattern : pack::ReadLeaveOut(state_.folder())) {
    leaveOut_.push_back(pattern);
    ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(pattern).c_str()));
  }
}

void MakerWindow::Spawn(std::function<void()> work) {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back({std::thread([work = std::move(work), done] {
                     work();
                     done->store(true);
                   }),
                   done});
}

void MakerWindow::Post(std::function<void(MakerWindow&)> then) const {
  auto* posted = new std::function<void(MakerWindow&)>(std::move(then));
  if (!::PostMessageW(hwnd_, kPosted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void MakerWindow::OpenFolder(const std::string& folder) {
  if (state_.busy()) return;
  std::error_code ec;
  const stdfs::path absolute = stdfs::absolute(pack::ToPath(folder), ec);
  state_.SetFolder(ec ? folder : pack::PathText(absolute.lexically_normal()));
  SetText(IDC_OUTCOME, "");
  Show(IDC_SHOW, false);
  FillLeaveOut();
  FillReport();
  Refresh();
  checking_ = false;
  Recheck();
}

void MakerWindow::Recheck() {
  if (!state_.MayRecheck()) return;
  if (checking_) {
    recheckAgain_ = true;
    return;
  }
  checking_ = true;
  const unsigned generation = ++generation_;
  Spawn([this, folder = state_.folder(), generation] {
    pack::FolderReport report = pack::ReportFolder(folder, {System::Linux, System::Windows});
    Post([generation, report = std::move(report)](MakerWindow& w) mutable { w.OnReport(generation, std::move(report)); });
  });
}

void MakerWindow::OnReport(unsigned generation, pack::FolderReport report) {
  if (generation != generation_) return;
  checking_ = false;
  state_.SetReport(std::move(report));
  FillReport();
  Refresh();
  if (std::exchange(recheckAgain_, false)) Recheck();
}

std::string MakerWindow::ChooseFolder(const wchar_t* title, const std::string& shown) const {
  IFileOpenDialog* raw = nullptr;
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
  std::string chosen = Utf8(path);
  ::CoTaskMemFree(path);
  return chosen;
}

void MakerWindow::OnMake() {
  if (!state_.MakeBooks().sensitive) return;
  if (!CanWriteIn(state_.OutputFolder())) {
    ::MessageBoxW(hwnd_,
                  Wide("The books cannot be written in " + state_.OutputFolder() +
                       ". Choose a folder to save them to.")
                      .c_str(),
                  kTitle, MB_OK | MB_ICONINFORMATION);
    const std::string folder = ChooseFolder(L"Choose where the books go", {});
    if (folder.empty()) return;
    state_.SetSaveTo(folder);
    Refresh();
  }
  const std::vector<Target> targets = state_.Targets();
  std::vector<std::string> existing;
  for (const Target& t : targets) {
    std::error_code ec;
    if (stdfs::exists(pack::ToPath(t.path), ec)) existing.push_back(pack::PathText(pack::ToPath(t.path).filename()));
  }
  if (!existing.empty()) {
    const std::string names = existing.size() == 1 ? existing[0] : existing[0] + " and " + existing[1];
    const std::string question = names + (existing.size() == 1 ? " is" : " are") + " already in " +
                                 state_.OutputFolder() + ". Replace " + (existing.size() == 1 ? "it?" : "them?");
    if (::MessageBoxW(hwnd_, Wide(question).c_str(), kTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      return;
    }
  }
  stop_ = std::make_shared<pack::StopToken>();
  state_.SetBusy(true);
  SetText(IDC_OUTCOME, "Making books…");
  Show(IDC_SHOW, false);
  ::SendMessageW(Item(IDC_PROGRESS), PBM_SETRANGE32, 0, 1000);
  ::SendMessageW(Item(IDC_PROGRESS), PBM_SETPOS, 0, 0);
  Refresh();
  ::SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_STOP)), TRUE);
  Spawn([this, targets, folder = state_.folder(), viewers = std::vector<std::string>{viewers_[0], viewers_[1]},
         stop = stop_] {
    std::vector<TargetResult> results;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Target& target = targets[i];
      if (stop->stopped()) {
        results.push_back({target, pack::BookOutcome::Status::Stopped, {}});
        continue;
      }
      const std::string name = pack::PathText(pack::ToPath(target.path).filename());
      const auto progress = [&, i](int done, int total) {
        const auto position = static_cast<WPARAM>(
            1000.0 * (static_cast<double>(i) + done / static_cast<double>(total)) / static_cast<double>(targets.size()));
        const std::string text = "Writing " + name + ": " + std::to_string(done) + " of " + std::to_string(total) +
                                 " files";
        Post([position, text](MakerWindow& w) {
          if (!w.state_.busy() || w.stop_->stopped()) return;
          ::SendMessageW(w.Item(IDC_PROGRESS), PBM_SETPOS, position, 0);
          w.SetText(IDC_OUTCOME, text);
        });
      };
      pack::BookOutcome outcome = pack::MakeBook(folder, target.system, target.path,
                                                 viewers[target.system == System::Linux ? 0 : 1], progress, *stop);
      results.push_back({target, outcome.status, std::move(outcome.messages)});
    }
    Post([results = std::move(results)](MakerWindow& w) mutable { w.OnBooksMade(std::move(results)); });
  });
}

void MakerWindow::OnBooksMade(std::vector<TargetResult> results) {
  state_.SetBusy(false);
  stop_.reset();
  const bool written = std::any_of(results.begin(), results.end(), [](const TargetResult& r) {
    return r.status == pack::BookOutcome::Status::Written;
  });
  writtenIn_ = results.empty() ? std::string() : pack::PathText(pack::ToPath(results.front().target.path).parent_path());
  SetText(IDC_OUTCOME, OutcomeLine(results));
  Show(IDC_SHOW, written);
  Refresh();
  ::SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(written ? IDC_SHOW : IDC_MAKE)), TRUE);
  Recheck();
}

void MakerWindow::OnAddPattern() {
  if (state_.folder().empty() || state_.busy()) return;
  wchar_t text[1024] = {};
  ::GetDlgItemTextW(hwnd_, IDC_PATTERN, text, static_cast<int>(std::size(text)));
  const std::string pattern = Utf8(text);
  if (pattern.empty()) return;
  std::string problem;
  if (!pack::AddLeaveOut(state_.folder(), pattern, problem)) {
    ::MessageBoxW(hwnd_, Wide("The pattern was not kept: " + problem).c_str(), kTitle, MB_OK | MB_ICONERROR);
    return;
  }
  SetText(IDC_PATTERN, "");
  FillLeaveOut();
  // The author's patterns come after the defaults, below the list's fold:
  // the one just added is selected, and so scrolled to, so that the author
  // sees it went in and can take it out again with Remove.
  const auto added = std::find(leaveOut_.begin() + static_cast<std::ptrdiff_t>(defaults_), leaveOut_.end(),
                               pack::TrimmedPattern(pattern));
  if (added != leaveOut_.end()) {
    ::SendMessageW(Item(IDC_LEAVE_OUT), LB_SETCURSEL, static_cast<WPARAM>(added - leaveOut_.begin()), 0);
  }
  Refresh();
  Recheck();
}

void MakerWindow::OnRemovePattern() {
  const LRESULT selected = ::SendMessageW(Item(IDC_LEAVE_OUT), LB_GETCURSEL, 0, 0);
  if (state_.busy() || selected == LB_ERR || static_cast<std::size_t>(selected) < defaults_ ||
      static_cast<std::size_t>(selected) >= leaveOut_.size()) {
    return;
  }
  std::string problem;
  if (!pack::RemoveLeaveOut(state_.folder(), leaveOut_[static_cast<std::size_t>(selected)], problem)) {
    ::MessageBoxW(hwnd_, Wide("The pattern was not taken out: " + problem).c_str(), kTitle, MB_OK | MB_ICONERROR);
    return;
  }
  FillLeaveOut();
  Refresh();
  Recheck();
}

int MakerWindow::Run() {
  if (hwnd_ == nullptr) return 1;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_KEYDOWN && message.wParam == VK_F5) {
      Recheck();
      continue;
    }
    if (::IsDialogMessageW(hwnd_, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace pagimor::maker::win32
