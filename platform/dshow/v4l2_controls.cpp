// A V4L2 camera's controls as its driver reports them, read and set on the
// device node while the picture streams through another handle.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dshow/control_set.h"
#include "platform/ole/olectl.h"

namespace dshow {

namespace {

// Lists, reads and sets the controls of a V4L2 device through ioctl calls on a descriptor of its
// own. NewV4l2Controls opens the node and hands the descriptor to a V4l2Controls, which closes it
// when destroyed. Controls walks the driver's list and lets Describe turn each usable entry into a
// DeviceControl, whose id is then what Get, Set and Active take. Requests go through Xioctl to
// g_ioctl, which SetV4l2Ioctl can replace.
int SystemIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
IoctlFunction g_ioctl = SystemIoctl;

// A signal can interrupt the call before it is done, so EINTR means try again; other errors go
// back to the caller with errno intact.
int Xioctl(int fd, unsigned long request, void* arg)
{
    int result;
    do {
        result = g_ioctl(fd, request, arg);
    } while (result == -1 && errno == EINTR);
    return result;
}

// The driver's names sit in fixed-size arrays, so the length is bounded by the array and a missing
// terminator cannot cause a read past it.
std::string NameOf(const __u8* name, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), size));
}

class V4l2Controls final : public ControlSet {
public:
    explicit V4l2Controls(int fd) : m_fd(fd) {}
    ~V4l2Controls() override { ::close(m_fd); }

    std::vector<DeviceControl> Controls() override
    {
        std::vector<DeviceControl> controls;
        v4l2_queryctrl query{};
        // With this flag the driver answers with the first control whose id is above the one
        // given, so starting from id 0 finds the lowest. The walk ends when the call fails,
        // normally because no control is left.
        query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        while (Xioctl(m_fd, VIDIOC_QUERYCTRL, &query) == 0) {
            const __u32 id = query.id;
            DeviceControl d;
            if ((query.flags & V4L2_CTRL_FLAG_DISABLED) == 0 && Describe(query, &d)) controls.push_back(d);
            // The driver has overwritten the whole struct, so it is cleared and only the saved id
            // carried over. This also runs for skipped controls; otherwise the walk would stay on
            // the same one.
            query = v4l2_queryctrl{};
            query.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return controls;
    }

    bool Get(ULONG id, LONG* value) override
    {
        v4l2_control control{id, 0};
        // On failure *value is left as it was.
        if (value == nullptr || Xioctl(m_fd, VIDIOC_G_CTRL, &control) != 0) return false;
        *value = control.value;
        return true;
    }

    bool Set(ULONG id, LONG value) override
    {
        v4l2_control control{id, value};
        // A driver may adjust the value it is given, and the adjusted value is not passed on; call
        // Get to see what took effect.
        return Xioctl(m_fd, VIDIOC_S_CTRL, &control) == 0;
    }

    // Inactive controls (a manual value while its automatic mode is on) and
    // read-only ones are shown but cannot be changed.
    bool Active(ULONG id) override
    {
        v4l2_queryctrl query{};
        query.id = id;
        if (Xioctl(m_fd, VIDIOC_QUERYCTRL, &query) != 0) return false;
        return (query.flags & (V4L2_CTRL_FLAG_INACTIVE | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) == 0;
    }

private:
    // Fills *d from the driver's answer; false means the control is left out of the list, and *d
    // may then be partly filled.
    bool Describe(const v4l2_queryctrl& query, DeviceControl* d)
    {
        switch (query.type) {
        case V4L2_CTRL_TYPE_INTEGER: d->kind = DeviceControl::Kind::Slider; break;
        case V4L2_CTRL_TYPE_BOOLEAN: d->kind = DeviceControl::Kind::CheckBox; break;
        case V4L2_CTRL_TYPE_BUTTON: d->kind = DeviceControl::Kind::Button; break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU: d->kind = DeviceControl::Kind::Menu; break;
        default: return false;  // 64-bit, string and compound controls have no place on these pages
        }
        d->id = query.id;
        d->name = NameOf(query.name, sizeof query.name);
        d->minimum = query.minimum;
        d->maximum = query.maximum;
        // Buttons, for one, report step 0; the step handed on is at least 1.
        d->step = query.step > 0 ? query.step : 1;
        d->defaultValue = query.default_value;
        // Camera-class controls go to the camera page, and controls of every other class to the
        // video page.
        d->page = V4L2_CTRL_ID2CLASS(query.id) == V4L2_CTRL_CLASS_CAMERA ? CLSID_CameraControlPropertyPage
                                                                         : CLSID_VideoProcAmpPropertyPage;
        if (d->kind == DeviceControl::Kind::Menu) {
            for (LONG i = query.minimum; i <= query.maximum; ++i) {
                v4l2_querymenu item{};
                item.id = query.id;
                item.index = static_cast<__u32>(i);
                // Drivers leave gaps in their menus: those indexes answer EINVAL.
                if (Xioctl(m_fd, VIDIOC_QUERYMENU, &item) != 0) continue;
                // Plain menus carry text, while integer menus carry a number that is turned into
                // text. The driver's index is kept with it, because that index, not the position
                // in the list, is the control's value.
                d->menu.emplace_back(i, query.type == V4L2_CTRL_TYPE_MENU ? NameOf(item.name, sizeof item.name)
                                                                          : std::to_string(item.value));
            }
            // A menu without one valid entry offers nothing to choose, so the control is dropped.
            if (d->menu.empty()) return false;
        }
        return true;
    }

    int m_fd;
};

}  // namespace

std::unique_ptr<ControlSet> NewV4l2Controls(const std::string& devicePath)
{
    // A V4L2 node can be opened more than once, so this handle works beside the streaming one.
    // O_CLOEXEC keeps it out of programs started later.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<V4l2Controls>(fd);
}

// Null restores the system call. Existing control sets are affected too, since Xioctl reads
// g_ioctl at each call.
void SetV4l2Ioctl(IoctlFunction ioctlFunction) { g_ioctl = ioctlFunction != nullptr ? ioctlFunction : SystemIoctl; }

}  // namespace dshow
