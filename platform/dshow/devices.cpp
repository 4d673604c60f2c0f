// The system device enumerator: categories of devices and compressors, their
// monikers and property bags.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>

#include "platform/dshow/device_registry.h"
#include "platform/dshow/graph.h"
#include "platform/dshow/sources.h"

namespace dshow {

namespace {

class PropertyBag final : public ComObject<IPropertyBag> {
public:
    explicit PropertyBag(std::optional<std::u16string> name) : m_name(std::move(name)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IPropertyBag) return Hand(static_cast<IPropertyBag*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override
    {
        if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
        if (std::u16string_view(pszPropName) != u"FriendlyName" || !m_name) return E_FAIL;
        if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return E_FAIL;
        pVar->vt = VT_BSTR;
        pVar->bstrVal = SysAllocString(m_name->c_str());
        return pVar->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::optional<std::u16string> m_name;
};

class Moniker final : public ComObject<IMoniker> {
public:
    explicit Moniker(DeviceEntry entry) : m_entry(std::move(entry)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IMoniker) return Hand(static_cast<IMoniker*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override
    {
        if (ppvResult == nullptr) return E_POINTER;
        *ppvResult = nullptr;
        ComPtr<IBaseFilter> filter(m_entry.bind());
        if (!filter) return E_FAIL;
        return filter->QueryInterface(riidResult, ppvResult);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override
    {
        if (ppvObj == nullptr) return E_POINTER;
        *ppvObj = nullptr;
        if (!(riid == IID_IPropertyBag)) return E_NOINTERFACE;
        *ppvObj = static_cast<IPropertyBag*>(new PropertyBag(m_entry.name));
        return S_OK;
    }

private:
    DeviceEntry m_entry;
};

class MonikerEnumerator final : public ComObject<IEnumMoniker> {
public:
    explicit MonikerEnumerator(std::vector<DeviceEntry> entries)
    {
        for (DeviceEntry& entry : entries) m_monikers.emplace_back(new Moniker(std::move(entry)));
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IEnumMoniker) return Hand(static_cast<IEnumMoniker*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override
    {
        if (rgelt == nullptr || (pceltFetched == nullptr && celt != 1)) return E_POINTER;
        ULONG fetched = 0;
        while (fetched < celt && m_next < m_monikers.size()) {
            IMoniker* moniker = m_monikers[m_next++].get();
            moniker->AddRef();
            rgelt[fetched++] = moniker;
        }
        if (pceltFetched != nullptr) *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<ComPtr<IMoniker>> m_monikers;
    std::size_t m_next = 0;
};

// CAPTURE_VIRTUAL_DEVICES, read at each enumeration: "camera", "camera:stall=<s>",
// "microphone", separated by commas.
struct VirtualDevices {
    bool camera = false;
    double stallSeconds = -1;
    bool microphone = false;
};

VirtualDevices ReadVirtualDevices()
{
    VirtualDevices devices;
    const char* text = std::getenv("CAPTURE_VIRTUAL_DEVICES");
    if (text == nullptr) return devices;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        if (first == std::string::npos) continue;
        item = item.substr(first, last - first + 1);
        if (item == "microphone") {
            devices.microphone = true;
        } else if (item == "camera") {
            devices.camera = true;
        } else if (item.rfind("camera:stall=", 0) == 0) {
            char* end = nullptr;
            const std::string value = item.substr(13);
            const double seconds = std::strtod(value.c_str(), &end);
            devices.camera = true;
            if (end != value.c_str() && seconds >= 0) devices.stallSeconds = seconds;
        }
    }
    return devices;
}

// V4L2 nodes that really capture pictures: UVC cameras also make metadata nodes.
bool CapturesVideo(GstDevice* device)
{
    GstStructure* props = gst_device_get_properties(device);
    bool video = true;
    if (props != nullptr) {
        guint caps = 0;
        if (gst_structure_get_uint(props, "v4l2.device.device_caps", &caps) ||
            gst_structure_get_uint(props, "v4l2.device.capabilities", &caps))
            video = (caps & 0x00000001u /* V4L2_CAP_VIDEO_CAPTURE */) != 0 ||
                    (caps & 0x00001000u /* V4L2_CAP_VIDEO_CAPTURE_MPLANE */) != 0;
        gst_structure_free(props);
    }
    if (!video) return false;
    GstCaps* caps = gst_device_get_caps(device);
    if (caps == nullptr) return false;
    CapsRef owned(caps);
    CapsRef pictures(gst_caps_from_string("video/x-raw; image/jpeg"));
    return gst_caps_can_intersect(caps, pictures.caps);
}

// What a device is known by: the sound server's source name, ALSA's "hw:card,device",
// a camera's node.
std::string InternalName(GstDevice* device)
{
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name") == nullptr) return {};
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

struct SoundInput {
    GstDevice* device;
    std::string name;
    std::string address;
    bool monitor = false;        // what a sink plays, not a microphone
    bool serverDefault = false;  // the sound server's default input
};

SoundInput DescribeSoundInput(GstDevice* device)
{
    gchar* name = gst_device_get_display_name(device);
    SoundInput input{device, name != nullptr ? name : "", InternalName(device)};
    g_free(name);
    if (GstStructure* props = gst_device_get_properties(device)) {
        const gchar* kind = gst_structure_get_string(props, "device.class");
        input.monitor = kind != nullptr && std::string_view(kind) == "monitor";
        gboolean isDefault = FALSE;
        input.serverDefault = gst_structure_get_boolean(props, "is-default", &isDefault) && isDefault;
        gst_structure_free(props);
    }
    return input;
}

// ALSA's card and device numbers of "hw:C,D", for ALSA's own order (its default is
// card 0, device 0); other names sort after, as found.
std::pair<int, int> CardAndDevice(const std::string& address)
{
    int card = 0, device = 0;
    char end = 0;
    if (std::sscanf(address.c_str(), "hw:%d,%d%c", &card, &device, &end) == 2) return {card, device};
    return {INT_MAX, INT_MAX};
}

// Microphones first, the server's default at their head; monitors of what is played
// after them. Names several inputs share get their address, so each entry says which.
void ArrangeSoundInputs(std::vector<SoundInput>& inputs)
{
    std::stable_sort(inputs.begin(), inputs.end(), [](const SoundInput& a, const SoundInput& b) {
        return std::make_tuple(a.monitor, !a.serverDefault, CardAndDevice(a.address)) <
               std::make_tuple(b.monitor, !b.serverDefault, CardAndDevice(b.address));
    });
    std::vector<std::string> names;
    for (const SoundInput& input : inputs) names.push_back(input.name);
    for (SoundInput& input : inputs)
        if (std::count(names.begin(), names.end(), input.name) > 1 && !input.address.empty())
            input.name += " (" + input.address + ")";
}

template <class Make>
DeviceEntry EntryOf(GstDevice* device, const std::string& name, Make make)
{
    auto held = std::shared_ptr<GstDevice>(GST_DEVICE(gst_object_ref(device)), [](GstDevice* d) { gst_object_unref(d); });
    return {ToUtf16(name), [held, make] { return make(held.get()); }};
}

struct ProbedDevice {
    std::string provider;
    GstDevice* device;
};

// The devices of one class that the machine's providers find by their own probe, in the
// providers' order of rank. No device monitor is started and stopped: PipeWire's provider
// (0.3.65) frees twice on its stop and leaves callbacks on its thread that crash later, so it
// is passed over; a PipeWire desktop's cameras are V4L2's, and its sound is served to
// PulseAudio's provider by pipewire-pulse.
std::vector<ProbedDevice> ProbedDevices(const char* klass)
{
    std::vector<ProbedDevice> found;
    // Of any rank above none, as a device monitor takes them: a provider ranked none is switched off.
    GList* factories = gst_device_provider_factory_list_get_device_providers(static_cast<GstRank>(GST_RANK_NONE + 1));
    for (GList* item = factories; item != nullptr; item = item->next) {
        GstDeviceProviderFactory* factory = GST_DEVICE_PROVIDER_FACTORY(item->data);
        const std::string name = GST_OBJECT_NAME(factory);
        if (name == "pipewiredeviceprovider" || !gst_device_provider_factory_has_classes(factory, klass)) continue;
        GstDeviceProvider* provider = gst_device_provider_factory_get(factory);
        if (provider == nullptr) continue;
        GList* devices = gst_device_provider_get_devices(provider);
        for (GList* listed = devices; listed != nullptr; listed = listed->next) {
            GstDevice* device = GST_DEVICE(listed->data);
            if (gst_device_has_classes(device, klass))
                found.push_back({name, device});
            else
                gst_object_unref(device);
        }
        g_list_free(devices);
        gst_object_unref(provider);
    }
    gst_plugin_feature_list_free(factories);
    return found;
}

// On a slow machine GStreamer's start and the providers' probes take seconds. The platform's
// entry starts them beside the toolkit's own start, and the first lists the program asks for
// are the ones they found; any later list is probed afresh.
class FirstProbes {
public:
    enum Kind { kCameras, kSoundInputs };

    void Start()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_thread.joinable()) return;
        m_thread = std::thread([this] {
            EnsureGstreamer();
            StartCompressorSearch();
            Publish(kCameras, ProbedDevices("Video/Source"));
            Publish(kSoundInputs, ProbedDevices("Audio/Source"));
        });
    }

    // Waits for the start's list of this kind, once; nothing when no probe was started.
    std::optional<std::vector<ProbedDevice>> Take(Kind kind)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_thread.joinable() || m_slots[kind].taken) return std::nullopt;
        m_published.wait(hold, [&] { return m_slots[kind].found; });
        m_slots[kind].taken = true;
        return std::move(m_slots[kind].devices);
    }

    // An end before the program asked (no camera, a signal) waits for the probes, which
    // must not run on while the process is torn down.
    ~FirstProbes()
    {
        if (m_thread.joinable()) m_thread.join();
        for (Slot& slot : m_slots)
            if (!slot.taken)
                for (const ProbedDevice& probed : slot.devices) gst_object_unref(probed.device);
    }

private:
    struct Slot {
        bool found = false, taken = false;
        std::vector<ProbedDevice> devices;
    };

    void Publish(Kind kind, std::vector<ProbedDevice> devices)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_slots[kind].devices = std::move(devices);
        m_slots[kind].found = true;
        m_published.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_published;
    Slot m_slots[2];
    std::thread m_thread;
};

FirstProbes& TheFirstProbes()
{
    static FirstProbes probes;
    return probes;
}

std::vector<ProbedDevice> DevicesOf(FirstProbes::Kind kind, const char* klass)
{
    std::optional<std::vector<ProbedDevice>> first = TheFirstProbes().Take(kind);
    return first ? std::move(*first) : ProbedDevices(klass);
}

template <class Make>
void AddCameras(std::vector<DeviceEntry>& entries, Make make)
{
    for (const ProbedDevice& probed : DevicesOf(FirstProbes::kCameras, "Video/Source")) {
        if (CapturesVideo(probed.device)) {
            gchar* name = gst_device_get_display_name(probed.device);
            entries.push_back(EntryOf(probed.device, name != nullptr ? name : "", make));
            g_free(name);
        }
        gst_object_unref(probed.device);
    }
}

template <class Make>
void AddSoundInputs(std::vector<DeviceEntry>& entries, Make make)
{
    std::vector<ProbedDevice> devices = DevicesOf(FirstProbes::kSoundInputs, "Audio/Source");
    // A sound server's sources include the cards it holds: ALSA's own are for machines without one.
    const bool server = std::any_of(devices.begin(), devices.end(),
                                    [](const ProbedDevice& d) { return d.provider == "pulsedeviceprovider"; });
    std::vector<SoundInput> inputs;
    for (const ProbedDevice& probed : devices)
        if (!server || probed.provider != "alsadeviceprovider") inputs.push_back(DescribeSoundInput(probed.device));
    ArrangeSoundInputs(inputs);
    for (const SoundInput& input : inputs) entries.push_back(EntryOf(input.device, input.name, make));
    for (const ProbedDevice& probed : devices) gst_object_unref(probed.device);
}

std::vector<DeviceEntry> RealEntries(REFCLSID category)
{
    std::vector<DeviceEntry> entries;
    if (category == CLSID_VideoInputDeviceCategory) {
        StartCompressorSearch();
        const VirtualDevices virtualDevices = ReadVirtualDevices();
        if (virtualDevices.camera) {
            entries.push_back({u"Virtual Camera", [stall = virtualDevices.stallSeconds] { return NewVirtualCamera(stall); }});
        }
        AddCameras(entries, NewDeviceCamera);
    } else if (category == CLSID_AudioInputDeviceCategory) {
        if (ReadVirtualDevices().microphone) entries.push_back({u"Virtual Microphone", NewVirtualMicrophone});
        AddSoundInputs(entries, NewDeviceMicrophone);
    } else if (category == CLSID_VideoCompressorCategory || category == CLSID_AudioCompressorCategory) {
        for (const CompressorChoice& choice : WorkingCompressors(category == CLSID_VideoCompressorCategory))
            entries.push_back({ToUtf16(CompressorName(choice)), [choice] { return NewCompressor(choice); }});
    }
    return entries;
}

class Machine final : public DeviceRegistry {
public:
    bool Available() override { return true; }
    HRESULT Entries(REFCLSID category, std::vector<DeviceEntry>* entries) override
    {
        *entries = RealEntries(category);
        return S_OK;
    }
};

std::atomic<DeviceRegistry*> g_registry{nullptr};

DeviceRegistry& Registry()
{
    DeviceRegistry* registry = g_registry.load(std::memory_order_acquire);
    return registry != nullptr ? *registry : MachineDevices();
}

class SystemDeviceEnum final : public ComObject<ICreateDevEnum> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_ICreateDevEnum) return Hand(static_cast<ICreateDevEnum*>(this), ppv);
        return E_NOINTERFACE;
    }
    HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD) override
    {
        if (ppEnumMoniker == nullptr) return E_POINTER;
        *ppEnumMoniker = nullptr;
        std::vector<DeviceEntry> entries;
        if (FAILED(Registry().Entries(clsidDeviceClass, &entries))) return E_FAIL;
        // An empty category has no enumerator, as in DirectShow.
        if (entries.empty()) return S_FALSE;
        *ppEnumMoniker = new MonikerEnumerator(std::move(entries));
        return S_OK;
    }
};

}  // namespace

DeviceRegistry& MachineDevices()
{
    static Machine machine;
    return machine;
}

void StartDeviceProbes() { TheFirstProbes().Start(); }

void UseDeviceRegistry(DeviceRegistry* registry) { g_registry.store(registry, std::memory_order_release); }

HRESULT CreateSystemDeviceEnum(REFIID riid, void** ppv)
{
    if (!Registry().Available()) return E_FAIL;
    EnsureGstreamer();
    ComPtr<ICreateDevEnum> devEnum(new SystemDeviceEnum());
    return devEnum->QueryInterface(riid, ppv);
}

}  // namespace dshow
