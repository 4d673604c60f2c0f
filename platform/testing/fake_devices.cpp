// The fake device registry of the tests: the installed fakes stand in for their
// categories, the machine's devices answer for the rest.
#include "platform/testing/fake_devices.h"

#include <mutex>
#include <utility>

#include "platform/dshow/device_registry.h"
#include "platform/dshow/gst_support.h"
#include "platform/dshow/sources.h"

namespace {

struct CategoryFakes {
    CLSID category;
    std::vector<FakeDevice> devices;
};

std::vector<dshow::DeviceEntry> EntriesOf(REFCLSID category, const std::vector<FakeDevice>& fakes)
{
    std::vector<dshow::DeviceEntry> entries;
    for (const FakeDevice& fake : fakes) {
        dshow::DeviceEntry entry;
        if (fake.friendlyName) entry.name = dshow::ToUtf16(*fake.friendlyName);
        if (category == CLSID_VideoInputDeviceCategory) {
            dshow::SyntheticCamera camera;
            camera.width = fake.nativeWidth;
            camera.height = fake.nativeHeight;
            camera.stallSeconds = fake.stallAfterSeconds;
            camera.offersRgb24 = fake.offersRgb24;
            camera.refusesSize = fake.refusesSize;
            camera.frameLength = fake.frameLength;
            camera.capabilitySize = fake.capabilitySize;
            camera.offersPropertyPages = fake.offersPropertyPages;
            entry.bind = [camera, fails = fake.bindFails]() -> IBaseFilter* {
                return fails ? nullptr : dshow::NewSyntheticCamera(camera);
            };
        } else if (category == CLSID_AudioInputDeviceCategory) {
            entry.bind = [fails = fake.bindFails]() -> IBaseFilter* {
                return fails ? nullptr : dshow::NewVirtualMicrophone();
            };
        } else {
            const bool video = category == CLSID_VideoCompressorCategory;
            dshow::CompressorChoice choice{video ? "jpegenc" : "alawenc", "", video, fake.refusesInput};
            entry.bind = [choice, fails = fake.bindFails]() -> IBaseFilter* {
                return fails ? nullptr : dshow::NewCompressor(choice);
            };
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

class FakeRegistry final : public dshow::DeviceRegistry {
public:
    bool Available() override
    {
        const std::lock_guard<std::mutex> guard(lock);
        return !failEnumerator;
    }
    HRESULT Entries(REFCLSID category, std::vector<dshow::DeviceEntry>* entries) override
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            for (const CLSID& c : failingCategories)
                if (c == category) return E_FAIL;
            for (const CategoryFakes& installedFakes : installed)
                if (installedFakes.category == category) {
                    *entries = EntriesOf(category, installedFakes.devices);
                    return S_OK;
                }
        }
        return dshow::MachineDevices().Entries(category, entries);
    }

    std::mutex lock;
    bool failEnumerator = false;
    std::vector<CategoryFakes> installed;
    std::vector<CLSID> failingCategories;
};

FakeRegistry& Registry()
{
    static FakeRegistry registry;
    return registry;
}

// Every change puts the fakes in the machine's place until they are cleared.
template <class Change>
void Edit(Change change)
{
    FakeRegistry& r = Registry();
    {
        const std::lock_guard<std::mutex> guard(r.lock);
        change(r);
    }
    dshow::UseDeviceRegistry(&r);
}

}  // namespace

void InstallFakeDevices(REFCLSID category, std::vector<FakeDevice> devices)
{
    Edit([&](FakeRegistry& r) {
        for (CategoryFakes& entry : r.installed)
            if (entry.category == category) {
                entry.devices = std::move(devices);
                return;
            }
        r.installed.push_back({category, std::move(devices)});
    });
}

void FailDeviceEnumeratorCreation(bool fail)
{
    Edit([&](FakeRegistry& r) { r.failEnumerator = fail; });
}

void FailClassEnumerator(REFCLSID category, bool fail)
{
    Edit([&](FakeRegistry& r) {
        std::erase_if(r.failingCategories, [&](const CLSID& c) { return c == category; });
        if (fail) r.failingCategories.push_back(category);
    });
}

void ClearFakeDevices()
{
    FakeRegistry& r = Registry();
    dshow::UseDeviceRegistry(nullptr);
    const std::lock_guard<std::mutex> guard(r.lock);
    r.failEnumerator = false;
    r.installed.clear();
    r.failingCategories.clear();
}
