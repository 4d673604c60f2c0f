// Where the system device enumerator finds what it lists: the machine's devices and codecs,
// unless another registry is put in their place.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

namespace dshow {

struct DeviceEntry {
    std::optional<std::u16string> name;    // nothing: the device has no readable name
    std::function<IBaseFilter*()> bind;    // a new filter, or null when it cannot be made
};

class DeviceRegistry {
public:
    virtual ~DeviceRegistry() = default;
    // Whether the system device enumerator can be made at all.
    virtual bool Available() = 0;
    // A category's entries in order (none: the category is empty), or a failure when its
    // enumerator cannot be made.
    virtual HRESULT Entries(REFCLSID category, std::vector<DeviceEntry>* entries) = 0;
};

DeviceRegistry& MachineDevices();
// Starts GStreamer and the machine's device probes on a thread of their own; the first lists
// of cameras and sound inputs are theirs.
void StartDeviceProbes();
// Null puts the machine's devices back.
void UseDeviceRegistry(DeviceRegistry* registry);

}  // namespace dshow
