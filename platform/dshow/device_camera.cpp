// A real camera found by the device monitor (a V4L2 webcam or the like).
#include <algorithm>
#include <string>
#include <utility>

#include "platform/dshow/camera_modes.h"
#include "platform/dshow/sources.h"
#include "platform/dshow/video_source.h"

namespace dshow {

namespace {

// A real camera: its element, its mode, then crop-to-fill and scale to the size
// asked, so the picture is never distorted (the parts beyond the asked shape
// are cut off evenly on both sides).
class DeviceSource final : public VideoSource {
public:
    DeviceSource(GstDevice* device, std::vector<Mode> modes)
        : VideoSource(gst_bin_new(nullptr)), m_device(GST_DEVICE(gst_object_ref(device))), m_modes(std::move(modes))
    {
        m_ghost = gst_ghost_pad_new_no_target("src", GST_PAD_SRC);
        gst_element_add_pad(Element(), m_ghost);
        AddCapturePin(m_ghost);
        std::vector<std::pair<int, int>> sizes;
        for (const Mode& m : m_modes)
            if (std::find(sizes.begin(), sizes.end(), std::make_pair(m.width, m.height)) == sizes.end())
                sizes.emplace_back(m.width, m.height);
        const std::vector<std::pair<int, int>> ownSizes = sizes;
        // The sizes webcam programs ask for, as a camera's driver offers them on
        // Windows: made from the nearest mode, the whole field cut to 4:3 only
        // where the mode is wider.
        for (const auto& usual : kUsualSizes)
            if (std::find(sizes.begin(), sizes.end(), usual) == sizes.end()) sizes.push_back(usual);
        for (const auto& [w, h] : sizes) {
            const Mode& m = NearestMode(m_modes, w, h);
            m_caps.push_back(Rgb24(w, h, 10000000ll * m.fpsD / m.fpsN));
        }
        for (const Mode& m : m_modes) {
            const REFERENCE_TIME interval = 10000000ll * m.fpsD / m.fpsN;
            if (m.jpeg)
                m_caps.push_back({MEDIASUBTYPE_MJPG, m.width, m.height, 24, FourCC('M', 'J', 'P', 'G'), interval});
            else if (m.format == "YUY2")
                m_caps.push_back({MEDIASUBTYPE_YUY2, m.width, m.height, 16, FourCC('Y', 'U', 'Y', '2'), interval});
        }
        const bool vga = std::find(ownSizes.begin(), ownSizes.end(), std::make_pair(640, 480)) != ownSizes.end();
        m_ok = Build(vga ? 640 : ownSizes.front().first, vga ? 480 : ownSizes.front().second);
        const std::string node = DeviceNode(device);
        if (!node.empty()) m_controls = NewV4l2Controls(node);
    }
    ~DeviceSource() override { gst_object_unref(m_device); }

    bool Usable() const { return m_ok; }

protected:
    HRESULT ApplySize(int width, int height) override { return Build(width, height) ? S_OK : E_FAIL; }

private:
    bool Build(int width, int height)
    {
        GstBin* bin = GST_BIN(Element());
        gst_ghost_pad_set_target(GST_GHOST_PAD(m_ghost), nullptr);
        for (GstElement* old : m_chain) {
            gst_element_set_state(old, GST_STATE_NULL);
            gst_bin_remove(bin, old);
        }
        m_chain.clear();

        const Mode& mode = NearestMode(m_modes, width, height);
        GstElement* source = gst_device_create_element(m_device, nullptr);
        if (source == nullptr) return false;
        GstCaps* modeCaps = mode.jpeg ? gst_caps_new_empty_simple("image/jpeg")
                                      : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                                            mode.format.c_str(), nullptr);
        // The pixel shape is fixed too: left open, a source could choose one that
        // lets the scaler keep the picture's shape without the crop below.
        gst_caps_set_simple(modeCaps, "width", G_TYPE_INT, mode.width, "height", G_TYPE_INT, mode.height,
                            "framerate", GST_TYPE_FRACTION, mode.fpsN, mode.fpsD, "pixel-aspect-ratio",
                            GST_TYPE_FRACTION, mode.parN, mode.parD, nullptr);
        GstElement* modeFilter = MakeElement("capsfilter");
        SetCaps(modeFilter, modeCaps);
        m_chain = {source, modeFilter};
        if (mode.jpeg) m_chain.push_back(MakeElement("jpegdec"));

        // Crop to the asked shape (in displayed proportions), evenly, on even pixel counts.
        int cropX = 0, cropY = 0;
        const long long shownWidth = static_cast<long long>(mode.width) * mode.parN;  // in 1/parD units
        const long long shownHeight = static_cast<long long>(mode.height) * mode.parD;
        if (shownWidth * height > static_cast<long long>(width) * shownHeight)
            cropX = mode.width - static_cast<int>(shownHeight * width / height / mode.parN);
        else
            cropY = mode.height - static_cast<int>(shownWidth * height / width / mode.parD);
        GstElement* crop = MakeElement("videocrop");
        g_object_set(crop, "left", (cropX / 2) & ~1, "right", cropX - ((cropX / 2) & ~1), "top", (cropY / 2) & ~1,
                     "bottom", cropY - ((cropY / 2) & ~1), nullptr);
        GstElement* scale = MakeElement("videoscale");
        GstElement* convert = MakeElement("videoconvert");
        GstElement* outFilter = MakeElement("capsfilter");
        SetCaps(outFilter, RawCaps(width, height));
        m_chain.insert(m_chain.end(), {crop, scale, convert, outFilter});
        if (std::find(m_chain.begin(), m_chain.end(), nullptr) != m_chain.end()) {
            // A plugin is missing: drop what was made.
            for (GstElement* e : m_chain)
                if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
            m_chain.clear();
            return false;
        }
        for (GstElement* e : m_chain) gst_bin_add(bin, e);
        for (std::size_t i = 0; i + 1 < m_chain.size(); ++i)
            if (!gst_element_link(m_chain[i], m_chain[i + 1])) return false;
        GstPad* last = gst_element_get_static_pad(outFilter, "src");
        const bool ok = gst_ghost_pad_set_target(GST_GHOST_PAD(m_ghost), last);
        gst_object_unref(last);
        return ok;
    }

    // The V4L2 node behind a monitored camera, or empty for other kinds.
    static std::string DeviceNode(GstDevice* device)
    {
        GstStructure* properties = gst_device_get_properties(device);
        if (properties == nullptr) return {};
        const gchar* path = gst_structure_get_string(properties, "device.path");
        if (path == nullptr) path = gst_structure_get_string(properties, "api.v4l2.path");
        std::string node = path != nullptr && g_str_has_prefix(path, "/dev/video") ? path : "";
        gst_structure_free(properties);
        return node;
    }

    GstDevice* m_device;
    std::vector<Mode> m_modes;
    GstPad* m_ghost = nullptr;
    std::vector<GstElement*> m_chain;
    bool m_ok = false;
};

}  // namespace

IBaseFilter* NewDeviceCamera(GstDevice* device)
{
    GstCaps* caps = gst_device_get_caps(device);
    std::vector<Mode> modes = ModesOf(caps);
    if (caps != nullptr) gst_caps_unref(caps);
    if (modes.empty()) return nullptr;
    auto* source = new DeviceSource(device, std::move(modes));
    if (!source->Usable()) {
        source->Release();
        return nullptr;
    }
    return source;
}

}  // namespace dshow
