// Inside the layer only: a device's own controls, as its property pages show them.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ole/device_controls.h"

namespace dshow {

class ControlSet {
public:
    virtual ~ControlSet() = default;
    virtual std::vector<DeviceControl> Controls() = 0;
    virtual bool Get(ULONG id, LONG* value) = 0;
    virtual bool Set(ULONG id, LONG value) = 0;
    virtual bool Active(ULONG) { return true; }
};

// Picture controls on a videobalance element, live while it runs.
std::unique_ptr<ControlSet> NewBalanceControls(GstElement* balance);

// The controls a V4L2 driver reports for its device node; null when the node
// cannot be opened.
std::unique_ptr<ControlSet> NewV4l2Controls(const std::string& devicePath);

// Test seam: the ioctl the V4L2 controls use.
using IoctlFunction = int (*)(int fd, unsigned long request, void* arg);
void SetV4l2Ioctl(IoctlFunction ioctlFunction);

}  // namespace dshow
