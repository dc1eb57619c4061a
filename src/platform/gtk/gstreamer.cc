#include "platform/gtk/gstreamer.h"

#include <dlfcn.h>
#include <glib.h>

#include <cstdint>
#include <type_traits>

namespace pagimor::gtk {

namespace {

// GStreamer's types, opaque: only pointers to them pass through here.
struct GstCaps;

// The values of GStreamer's enumerations and flags used here, fixed by its
// ABI for all of 1.x.
constexpr std::uint64_t kFactoryTypeDecoder = 1;  // GST_ELEMENT_FACTORY_TYPE_DECODER
constexpr int kRankMarginal = 64;                 // GST_RANK_MARGINAL
constexpr int kPadSink = 2;                       // GST_PAD_SINK

// The library the web engine plays media with, in every version of 1.x.
constexpr const char* kGStreamerLibrary = "libgstreamer-1.0.so.0";

}  // namespace

#define PAGIMOR_GST_FUNCTIONS(F)                                                     \
  F(gst_init_check, gboolean(int*, char***, GError**))                               \
  F(gst_caps_from_string, GstCaps*(const char*))                                     \
  F(gst_mini_object_unref, void(void*))                                              \
  F(gst_element_factory_list_get_elements, GList*(std::uint64_t, int))               \
  F(gst_element_factory_list_filter, GList*(GList*, const GstCaps*, int, gboolean)) \
  F(gst_plugin_feature_list_free, void(GList*))

struct GStreamer::Functions {
#define PAGIMOR_GST_POINTER(name, type) std::add_pointer_t<type> name = nullptr;
  PAGIMOR_GST_FUNCTIONS(PAGIMOR_GST_POINTER)
#undef PAGIMOR_GST_POINTER
};

std::optional<GStreamer> GStreamer::Open() {
  // Stays loaded for the rest of the run, as the web engine keeps it: a
  // started GStreamer cannot be unloaded.
  void* handle = ::dlopen(kGStreamerLibrary, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  auto functions = std::make_shared<Functions>();
  bool complete = true;
#define PAGIMOR_GST_LOOKUP(name, type)                                                      \
  functions->name = reinterpret_cast<std::add_pointer_t<type>>(::dlsym(handle, #name)); \
  complete = complete && functions->name != nullptr;
  PAGIMOR_GST_FUNCTIONS(PAGIMOR_GST_LOOKUP)
#undef PAGIMOR_GST_LOOKUP
  if (!complete) return std::nullopt;
  // Started already when the engine has played something; once more is
  // nothing. It reads the same registry the engine's media process reads.
  GError* error = nullptr;
  if (functions->gst_init_check(nullptr, nullptr, &error) == FALSE) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  return GStreamer(std::move(functions));
}

bool GStreamer::HasDecoderFor(const char* caps) const {
  const Functions& f = *functions_;
  GstCaps* wanted = f.gst_caps_from_string(caps);
  if (wanted == nullptr) return false;
  GList* decoders = f.gst_element_factory_list_get_elements(kFactoryTypeDecoder, kRankMarginal);
  GList* taking = f.gst_element_factory_list_filter(decoders, wanted, kPadSink, FALSE);
  const bool found = taking != nullptr;
  f.gst_plugin_feature_list_free(taking);
  f.gst_plugin_feature_list_free(decoders);
  f.gst_mini_object_unref(wanted);
  return found;
}

}  // namespace pagimor::gtk
