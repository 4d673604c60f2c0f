#include "platform/dshow/gst_support.h"

#include <cstring>
#include <mutex>

#include <malloc.h>

namespace dshow {

void EnsureGstreamer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Frames are a megabyte and more, allocated and freed by streaming
        // threads that come and go with each graph. glibc would raise its mmap
        // threshold past them at the first free and keep them in its arenas,
        // so the resident size grew with every size change and recording.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        gst_init(nullptr, nullptr);
    });
}

GstElement* MakeElement(const char* factory, const char* name)
{
    EnsureGstreamer();
    return gst_element_factory_make(factory, name);
}

bool HaveElement(const char* factory)
{
    EnsureGstreamer();
    GstElementFactory* found = gst_element_factory_find(factory);
    if (found == nullptr) return false;
    gst_object_unref(found);
    return true;
}

void SetProperties(GstElement* element, const char* settings)
{
    if (settings == nullptr) return;
    gchar** pairs = g_strsplit(settings, " ", -1);
    for (gchar** pair = pairs; *pair != nullptr; ++pair) {
        gchar* equals = std::strchr(*pair, '=');
        if (equals == nullptr) continue;
        *equals = '\0';
        gst_util_set_object_arg(G_OBJECT(element), *pair, equals + 1);
    }
    g_strfreev(pairs);
}

std::string ToUtf8(const char16_t* wide)
{
    if (wide == nullptr) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size - 1));
    return text;
}

std::u16string ToUtf16(const std::string& text)
{
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), size);
    return wide;
}

GstPad* AddGhostPad(GstElement* bin, const char* name, GstPad* target)
{
    GstPad* ghost = gst_ghost_pad_new(name, target);
    gst_element_add_pad(bin, ghost);
    return ghost;
}

}  // namespace dshow
