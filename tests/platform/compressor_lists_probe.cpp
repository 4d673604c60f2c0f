// The compressor lists as one start of a program finds them, printed one a line:
// "video|audio FACTORY PLUGIN loaded|unloaded", the plugin's state after the lists
// were found (a trial loads it; a kept result leaves it on disk).
#include <gst/gst.h>

#include <cstdio>

#include "platform/dshow/sources.h"

// As in the DirectShow tests: plugins' thread-local blocks confuse the sanitizer's leak checker.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

int main()
{
    dshow::StartCompressorSearch();
    for (bool video : {true, false}) {
        for (const dshow::CompressorChoice& choice : dshow::WorkingCompressors(video)) {
            GstElementFactory* factory = gst_element_factory_find(choice.factory.c_str());
            GstPlugin* plugin = factory != nullptr ? gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory)) : nullptr;
            std::printf("%s %s %s %s\n", video ? "video" : "audio", choice.factory.c_str(),
                        plugin != nullptr ? gst_plugin_get_name(plugin) : "-",
                        plugin != nullptr && gst_plugin_is_loaded(plugin) ? "loaded" : "unloaded");
            if (plugin != nullptr) gst_object_unref(plugin);
            if (factory != nullptr) gst_object_unref(factory);
        }
    }
    return 0;
}
