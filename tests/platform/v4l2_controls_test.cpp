// A V4L2 camera's controls as a driver reports them, through a fake driver
// answering the control ioctls: what is listed, on which page, menus with gaps,
// and values read and set on the node.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/dshow/control_set.h"
#include "platform/ole/olectl.h"

namespace {

// One control as the fake driver holds it: query is the answer to VIDIOC_QUERYCTRL, value is what
// VIDIOC_G_CTRL and VIDIOC_S_CTRL read and write.
struct FakeControl {
    v4l2_queryctrl query;
    LONG value;
    std::map<__u32, std::string> menu;  // index -> name; missing indexes are gaps
};

// Shared by FakeIoctl and the tests. SetUp refills it for each fixture test, so a pointer from
// Find must not be kept across a refill.
std::vector<FakeControl> g_driver;
int g_setCalls = 0;

FakeControl* Find(__u32 id)
{
    for (FakeControl& c : g_driver)
        if (c.query.id == id) return &c;
    return nullptr;
}

// Stands in for ioctl with the same contract: 0 on success, -1 with errno set on failure. The file
// descriptor is ignored, as there is only one fake device.
int FakeIoctl(int, unsigned long request, void* arg)
{
    if (request == VIDIOC_QUERYCTRL) {
        auto* q = static_cast<v4l2_queryctrl*>(arg);
        const FakeControl* found = nullptr;
        // Enumeration as V4L2 defines it: the flag asks for the lowest id above the given one. Id
        // 0 with the flag finds the first control, and EINVAL after the last one ends the walk.
        // The order of g_driver therefore does not matter.
        if (q->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
            const __u32 after = q->id & ~V4L2_CTRL_FLAG_NEXT_CTRL;
            for (const FakeControl& c : g_driver)
                if (c.query.id > after && (found == nullptr || c.query.id < found->query.id)) found = &c;
        } else {
            found = Find(q->id);
        }
        if (found == nullptr) {
            errno = EINVAL;
            return -1;
        }
        *q = found->query;
        return 0;
    }
    if (request == VIDIOC_QUERYMENU) {
        auto* m = static_cast<v4l2_querymenu*>(arg);
        const FakeControl* c = Find(m->id);
        // A missing index fails like an unknown control does. The caller must go on to the next
        // index up to the maximum instead of stopping at the first error.
        if (c == nullptr || c->menu.count(m->index) == 0) {
            errno = EINVAL;
            return -1;
        }
        // name and value share a union in v4l2_querymenu, so only the one that fits the control
        // type may be written.
        if (c->query.type == V4L2_CTRL_TYPE_INTEGER_MENU) m->value = std::stoll(c->menu.at(m->index));
        else std::strncpy(reinterpret_cast<char*>(m->name), c->menu.at(m->index).c_str(), sizeof m->name);
        return 0;
    }
    if (request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL) {
        auto* ctl = static_cast<v4l2_control*>(arg);
        FakeControl* c = Find(ctl->id);
        if (c == nullptr) {
            errno = EINVAL;
            return -1;
        }
        if (request == VIDIOC_G_CTRL) {
            ctl->value = c->value;
        } else {
            ++g_setCalls;
            // A refused value leaves the stored one as it was, which the test relies on when it
            // reads the old value back.
            if (ctl->value < c->query.minimum || ctl->value > c->query.maximum) {
                errno = ERANGE;
                return -1;
            }
            c->value = ctl->value;
        }
        return 0;
    }
    // ENOTTY is what ioctl reports for a request the device does not know.
    errno = ENOTTY;
    return -1;
}

v4l2_queryctrl Query(__u32 id, __u32 type, const char* name, __s32 lo, __s32 hi, __s32 step, __s32 def, __u32 flags = 0)
{
    v4l2_queryctrl q{};
    q.id = id;
    q.type = type;
    // The name field holds 32 bytes, so names here must stay under that to keep their terminating
    // zero, which comes from the zeroed struct.
    std::strncpy(reinterpret_cast<char*>(q.name), name, sizeof q.name);
    q.minimum = lo;
    q.maximum = hi;
    q.step = static_cast<__u32>(step);
    q.default_value = def;
    q.flags = flags;
    return q;
}

// Controls as a typical UVC webcam lists them.
struct V4l2Controls : ::testing::Test {
    void SetUp() override
    {
        // Hue carries the disabled flag and Pan is a 64-bit control, so that both can be missed
        // from the list. White Balance Temperature is merely inactive and must still be listed.
        g_driver = {
            {Query(V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0), 5, {}},
            {Query(V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 95, 1, 32), 32, {}},
            {Query(V4L2_CID_AUTO_WHITE_BALANCE, V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1), 1, {}},
            {Query(V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 3, 1, 1), 1,
             {{0, "Disabled"}, {1, "50 Hz"}, {3, "Auto"}}},
            {Query(V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CTRL_TYPE_INTEGER, "White Balance Temperature", 2800, 6500,
                   10, 4600, V4L2_CTRL_FLAG_INACTIVE),
             4600, {}},
            {Query(V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, "Hue", -40, 40, 1, 0, V4L2_CTRL_FLAG_DISABLED), 0, {}},
            {Query(V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, "Exposure Time, Absolute", 3, 2047, 1, 250), 250, {}},
            {Query(V4L2_CID_FOCUS_AUTO, V4L2_CTRL_TYPE_BOOLEAN, "Focus, Automatic Continuous", 0, 1, 1, 1), 1, {}},
            {Query(V4L2_CID_PAN_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER64, "Pan, Absolute", -36000, 36000, 3600, 0), 0, {}},
            {Query(V4L2_CID_ZOOM_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER_MENU, "Zoom", 0, 1, 1, 0), 0, {{0, "100"}, {1, "200"}}},
        };
        g_setCalls = 0;
        // The fake goes in before the controls are made, so that ioctls made during creation reach
        // it too. /dev/null serves as a node that can be opened without a camera.
        dshow::SetV4l2Ioctl(FakeIoctl);
        controls = dshow::NewV4l2Controls("/dev/null");
        ASSERT_NE(controls, nullptr);
    }
    // The hook outlives the fixture, so it is cleared here to keep FakeIoctl out of other tests.
    void TearDown() override { dshow::SetV4l2Ioctl(nullptr); }

    // Searches listed, which the test must fill from Controls() first. The pointer goes into that
    // vector and is null when the id is not there.
    const DeviceControl* Listed(ULONG id)
    {
        for (const DeviceControl& c : listed)
            if (c.id == id) return &c;
        return nullptr;
    }

    std::unique_ptr<dshow::ControlSet> controls;
    std::vector<DeviceControl> listed;
};

}  // namespace

TEST_F(V4l2Controls, ListsWhatThePagesCanShowOnTheirPages)
{
    listed = controls->Controls();
    struct Expected {
        ULONG id;
        DeviceControl::Kind kind;
        bool cameraPage;
    };
    using K = DeviceControl::Kind;
    const Expected expected[] = {
        {V4L2_CID_BRIGHTNESS, K::Slider, false},
        {V4L2_CID_CONTRAST, K::Slider, false},
        {V4L2_CID_AUTO_WHITE_BALANCE, K::CheckBox, false},
        {V4L2_CID_POWER_LINE_FREQUENCY, K::Menu, false},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, K::Slider, false},
        {V4L2_CID_EXPOSURE_ABSOLUTE, K::Slider, true},
        {V4L2_CID_FOCUS_AUTO, K::CheckBox, true},
        {V4L2_CID_ZOOM_ABSOLUTE, K::Menu, true},
    };
    // Ten controls in g_driver less Hue and Pan leave eight.
    ASSERT_EQ(listed.size(), std::size(expected)) << "the disabled and the 64-bit controls are left out";
    for (const Expected& e : expected) {
        const DeviceControl* c = Listed(e.id);
        ASSERT_NE(c, nullptr) << e.id;
        EXPECT_EQ(c->kind, e.kind) << c->name;
        EXPECT_EQ(c->page == CLSID_CameraControlPropertyPage, e.cameraPage) << c->name;
    }
    const DeviceControl* brightness = Listed(V4L2_CID_BRIGHTNESS);
    EXPECT_EQ(brightness->name, "Brightness");
    EXPECT_EQ(brightness->minimum, -64);
    EXPECT_EQ(brightness->maximum, 64);
    EXPECT_EQ(Listed(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->step, 10);
    EXPECT_EQ(Listed(V4L2_CID_CONTRAST)->defaultValue, 32);

    const auto& menu = Listed(V4L2_CID_POWER_LINE_FREQUENCY)->menu;
    ASSERT_EQ(menu.size(), 3u) << "the driver's gap at index 2 is skipped";
    // The entry keeps the driver's index 3 although it stands at position 2. That index, not the
    // position, is the value the driver knows the choice by.
    EXPECT_EQ(menu[2], (std::pair<LONG, std::string>{3, "Auto"}));
    const auto& zoom = Listed(V4L2_CID_ZOOM_ABSOLUTE)->menu;
    ASSERT_EQ(zoom.size(), 2u);
    EXPECT_EQ(zoom[1].second, "200") << "an integer menu shows its values";
}

TEST_F(V4l2Controls, ValuesGoToAndComeFromTheDevice)
{
    LONG value = 0;
    ASSERT_TRUE(controls->Get(V4L2_CID_BRIGHTNESS, &value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(controls->Set(V4L2_CID_BRIGHTNESS, -20));
    EXPECT_EQ(Find(V4L2_CID_BRIGHTNESS)->value, -20);
    EXPECT_FALSE(controls->Set(V4L2_CID_BRIGHTNESS, 100)) << "the driver refuses a value out of range";
    EXPECT_EQ(Find(V4L2_CID_BRIGHTNESS)->value, -20);
    // No entry of g_driver has this id, so the fake answers EINVAL and Get must pass the failure
    // on.
    EXPECT_FALSE(controls->Get(0x00980fff, &value)) << "an unknown control";

    EXPECT_FALSE(controls->Active(V4L2_CID_WHITE_BALANCE_TEMPERATURE)) << "ruled by the automatic white balance";
    EXPECT_TRUE(controls->Active(V4L2_CID_BRIGHTNESS));
    // The driver lifts the flag once the automatic mode is off.
    controls->Set(V4L2_CID_AUTO_WHITE_BALANCE, 0);
    // The fake does not tie controls together, so the test clears the flag by hand. Active must
    // then give a new answer, which it could not do from flags remembered at creation.
    Find(V4L2_CID_WHITE_BALANCE_TEMPERATURE)->query.flags = 0;
    EXPECT_TRUE(controls->Active(V4L2_CID_WHITE_BALANCE_TEMPERATURE));
}

// Runs without the fixture, so no fake is installed. A path that cannot be opened gives a null
// pointer, not an empty set.
TEST(V4l2ControlsNode, AMissingNodeGivesNoControls)
{
    EXPECT_EQ(dshow::NewV4l2Controls("/dev/video-that-is-not-there"), nullptr);
}
