// A folder dragged onto the Book Maker's window the way an author's hand
// does it: the X server's test extension (driven by xdotool) presses the
// button over another window of this process that offers the item as a
// file manager does, moves the pointer onto the Book Maker and lets go.
// Needs an X display and xdotool (skips without them); it takes the
// pointer, so it runs alone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/support.h"
#include "gtk_pump.h"
#include "window.h"

namespace pagimor::maker::gtk {
namespace {

namespace stdfs = std::filesystem;
using test::ScratchDir;
using test::WriteFile;

constexpr const char* kCleanPage =
    "<html><head><meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"></head><body>hi</body></html>";

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using OwnedText = std::unique_ptr<char, GFree>;
struct ListFree {
  void operator()(GList* list) const { g_list_free(list); }
};

template <typename F>
void Connect(gpointer instance, const char* signal, F* handler, gpointer data) {
  g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

struct Point {
  int x;
  int y;
};

// Where the middle of a widget is on the screen.
Point Middle(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0;
  int y = 0;
  gtk_widget_translate_coordinates(widget, top, gtk_widget_get_allocated_width(widget) / 2,
                                   gtk_widget_get_allocated_height(widget) / 2, &x, &y);
  int originX = 0;
  int originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
  return {originX + x, originY + y};
}

// Runs xdotool with the words given; whether it ran and succeeded. The
// server has taken the input by the time xdotool ends.
bool Xdotool(std::vector<std::string> words) {
  words.insert(words.begin(), "xdotool");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  gint status = -1;
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                                    nullptr, nullptr, nullptr, nullptr, &status, nullptr);
  return ran != FALSE && status == 0;
}

bool MoveTo(Point p) { return Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }

// A window that offers one file or folder for dragging, as a file manager
// does (its URI as text/uri-list), and tells how the drag went.
class DragSource {
 public:
  explicit DragSource(const stdfs::path& item) {
    const OwnedText uri(g_filename_to_uri(item.c_str(), nullptr, nullptr));
    uri_ = uri ? uri.get() : "";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Drag source");
    handle_ = gtk_event_box_new();
    gtk_widget_set_size_request(handle_, 200, 100);
    gtk_container_add(GTK_CONTAINER(handle_), gtk_label_new(item.filename().c_str()));
    gtk_container_add(GTK_CONTAINER(window_), handle_);
    static const GtkTargetEntry kUris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(handle_, GDK_BUTTON1_MASK, kUris, 1, GDK_ACTION_COPY);
    Connect(handle_, "drag-begin", +[](GtkWidget*, GdkDragContext* context, gpointer self) {
      static_cast<DragSource*>(self)->context_ = context;
    }, this);
    Connect(handle_, "drag-data-get",
            +[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer self) {
              gchar* uris[] = {static_cast<DragSource*>(self)->uri_.data(), nullptr};
              gtk_selection_data_set_uris(data, uris);
            },
            this);
    Connect(handle_, "drag-end", +[](GtkWidget*, GdkDragContext*, gpointer self) {
      auto* source = static_cast<DragSource*>(self);
      source->ended_ = true;
      source->context_ = nullptr;
    }, this);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;
  ~DragSource() { gtk_widget_destroy(window_); }

  // Beside the window, where the pointer passes over neither on its way.
  // A window manager may place a new window where it likes, but moves a
  // shown one where asked.
  [[nodiscard]] bool ShowBeside(GtkWidget* other) {
    gtk_widget_show_all(window_);
    if (!testing::PumpUntil([this] { return gtk_widget_get_mapped(handle_) != FALSE; })) return false;
    GdkRectangle beside;
    gdk_window_get_frame_extents(gtk_widget_get_window(other), &beside);
    const int x = beside.x + beside.width + 20;
    gtk_window_move(GTK_WINDOW(window_), x, beside.y);
    return testing::PumpUntil([this, x, y = beside.y] {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gtk_widget_get_window(window_), &frame);
      return frame.x == x && frame.y == y;
    });
  }
  [[nodiscard]] GtkWidget* handle() const { return handle_; }
  [[nodiscard]] bool began() const { return context_ != nullptr || ended_; }
  // The window under the pointer has said it takes the drop.
  [[nodiscard]] bool taken() const {
    return context_ != nullptr && gdk_drag_context_get_selected_action(context_) != 0;
  }
  [[nodiscard]] bool ended() const { return ended_; }

  // Presses on the item, drags it onto the middle of the widget and lets
  // go there once the window under it takes it; whether it did. Each step
  // waits for what GTK makes of the last, the pointer moving on meanwhile
  // as a hand does; the widget's place is asked afresh, for a window
  // manager may still be moving its window.
  [[nodiscard]] bool DropOn(GtkWidget* target) {
    ended_ = false;
    const Point from = Middle(handle_);
    if (!MoveTo(from) || !Xdotool({"mousedown", "1"})) return false;
    for (int step = 1; step <= 8 && !began(); ++step) {
      MoveTo({from.x + 10 * step, from.y + 2 * step});  // past the few pixels that make a press a drag
      testing::PumpUntil([this] { return began(); }, 1);
    }
    for (int step = 0; step < 20 && began() && !taken() && !ended_; ++step) {
      const Point to = Middle(target);
      MoveTo({to.x + step % 2, to.y});
      testing::PumpUntil([this] { return taken(); }, 1);
    }
    const bool over = taken();
    Xdotool({"mouseup", "1"});
    return over;
  }

 private:
  std::string uri_;
  GtkWidget* window_ = nullptr;
  GtkWidget* handle_ = nullptr;
  GdkDragContext* context_ = nullptr;  // of the drag under way
  bool ended_ = false;
};

// The message dialog the window shows, closed as soon as it is seen, with
// whether the drag had ended by then.
struct MessageWatch {
  const DragSource* source;
  std::string text;
  bool seen = false;
  bool dragEndedFirst = false;
  guint timer = 0;

  explicit MessageWatch(const DragSource& s) : source(&s) {
    timer = g_timeout_add(20, +[](gpointer self) -> gboolean { return static_cast<MessageWatch*>(self)->Look(); }, this);
  }
  MessageWatch(const MessageWatch&) = delete;
  MessageWatch& operator=(const MessageWatch&) = delete;
  ~MessageWatch() {
    if (timer != 0) g_source_remove(timer);
  }

  gboolean Look() {
    const std::unique_ptr<GList, ListFree> windows(gtk_window_list_toplevels());
    for (GList* w = windows.get(); w != nullptr; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
      gchar* shown = nullptr;
      g_object_get(w->data, "text", &shown, nullptr);
      const OwnedText owned(shown);
      text = owned ? owned.get() : "";
      seen = true;
      dragEndedFirst = source->ended();
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CLOSE);
      break;
    }
    if (!seen) return G_SOURCE_CONTINUE;
    timer = 0;
    return G_SOURCE_REMOVE;
  }
};

TEST(MakerWindowDrop, TakesADroppedFolderAndTellsWhenAFileIsDropped) {
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; run under Xvfb";
  if (!OwnedText(g_find_program_in_path("xdotool"))) GTEST_SKIP() << "xdotool is missing: it moves the pointer and presses its button";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open " << g_getenv("DISPLAY");
  if (g_strcmp0(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display") != 0) {
    GTEST_SKIP() << "the display is not an X display: xdotool drives X alone";
  }
  RegisterResources();

  const ScratchDir dir;
  WriteFile(dir / "viewer", test::ViewerStub());
  WriteFile(dir / "viewer.exe", test::ViewerStub(true));
  // A space in the name, as folders on a desktop often have: the URI
  // carries it escaped.
  const stdfs::path folder = dir / "my quiz";
  stdfs::create_directories(folder);
  WriteFile(folder / "index.html", kCleanPage);

  MakerWindow window({(dir / "viewer").string(), {}}, {(dir / "viewer.exe").string(), {}});
  window.Show();
  GtkWidget* maker = GTK_WIDGET(window.window());
  ASSERT_TRUE(testing::PumpUntil([maker] { return gtk_widget_get_mapped(maker) != FALSE; }));
  GtkWidget* target = window.Widget("folder_label");

  {
    // A file: the window says what it wants, once the drag is over.
    DragSource source(folder / "index.html");
    ASSERT_TRUE(source.ShowBeside(maker));
    MessageWatch watch(source);
    ASSERT_TRUE(source.DropOn(target)) << "the window did not take the drag";
    ASSERT_TRUE(testing::PumpUntil([&] { return watch.seen && source.ended(); }));
    EXPECT_EQ(watch.text, "Drop the folder that holds the book's index.html, not a file.");
    EXPECT_TRUE(watch.dragEndedFirst) << "the message held the drag until it was closed";
    EXPECT_TRUE(window.state().folder().empty());
  }

  DragSource source(folder);
  ASSERT_TRUE(source.ShowBeside(maker));
  ASSERT_TRUE(source.DropOn(target)) << "the window did not take the drag";
  ASSERT_TRUE(testing::PumpUntil(
      [&] { return source.ended() && !window.state().folder().empty() && !window.working(); }, 60));
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(window.Widget("folder_label"))), folder.string());
  const std::string summary = gtk_label_get_text(GTK_LABEL(window.Widget("summary_label")));
  EXPECT_EQ(summary.rfind("1 file, ", 0), 0u) << summary;
  EXPECT_NE(summary.find("nothing to fix"), std::string::npos) << summary;
  EXPECT_TRUE(gtk_widget_get_sensitive(window.Widget("make_button")));
}

}  // namespace
}  // namespace pagimor::maker::gtk
