// The mode a camera is opened in for a size, over mode lists as real webcams
// report them: a mode fast enough for the frame tick first, then one of the
// size's shape, then the smallest that covers it.
#include "platform/dshow/camera_modes.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using dshow::Mode;

// Modes as v4l2src lists them: one structure per format and size.
std::vector<Mode> ModesFrom(const char* description)
{
    GstCaps* caps = gst_caps_from_string(description);
    EXPECT_NE(caps, nullptr) << description;
    std::vector<Mode> modes = dshow::ModesOf(caps);
    if (caps != nullptr) gst_caps_unref(caps);
    return modes;
}

std::string Describe(const Mode& m)
{
    return (m.jpeg ? std::string("MJPG") : m.format) + " " + std::to_string(m.width) + "x" + std::to_string(m.height) +
           " " + std::to_string(m.fpsN) + "/" + std::to_string(m.fpsD);
}

// Most webcams: raw modes that slow down as they grow, Motion JPEG at 30 up to
// full HD, and no 4:3 Motion JPEG mode.
constexpr const char* kMixedCamera =
    "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,20/1,15/1,10/1,5/1};"
    "video/x-raw,format=YUY2,width=1280,height=720,framerate={10/1,5/1};"
    "video/x-raw,format=YUY2,width=1600,height=1200,framerate=5/1;"
    "image/jpeg,width=1280,height=720,framerate={30/1,15/1};"
    "image/jpeg,width=1920,height=1080,framerate={30/1,15/1}";
// A 4:3 sensor: Motion JPEG at every size, raw beside it at the small one.
constexpr const char* kFourThreeCamera =
    "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1};"
    "video/x-raw,format=YUY2,width=1600,height=1200,framerate=5/1;"
    "image/jpeg,width=640,height=480,framerate=30/1;"
    "image/jpeg,width=1280,height=720,framerate=30/1;"
    "image/jpeg,width=1600,height=1200,framerate=30/1";
constexpr const char* kHdMjpegCamera =
    "image/jpeg,width=1280,height=720,framerate=30/1;"
    "image/jpeg,width=640,height=480,framerate=30/1";
constexpr const char* kVgaCamera = "video/x-raw,format=YUY2,width=640,height=480,framerate={30/1,15/1}";
// Its only fast mode is wide.
constexpr const char* kWideFastCamera =
    "video/x-raw,format=YUY2,width=640,height=480,framerate=5/1;"
    "image/jpeg,width=1280,height=720,framerate=30/1";
// Fast only when small.
constexpr const char* kSlowWhenLargeCamera =
    "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
    "video/x-raw,format=YUY2,width=352,height=288,framerate=30/1;"
    "video/x-raw,format=YUY2,width=1280,height=1024,framerate=10/1;"
    "video/x-raw,format=YUY2,width=1600,height=1200,framerate=5/1";
// Nothing reaches 800 x 600; the larger mode is slow.
constexpr const char* kSmallSlowWideCamera =
    "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
    "video/x-raw,format=YUY2,width=960,height=540,framerate=10/1";

class CameraModes : public testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(CameraModes, TheChosenModeIsFastEnoughForTheFrameTickThenOfTheSizesShapeThenTheSmallest)
{
    struct Case {
        const char* camera;
        const char* name;
        int width, height;
        const char* expected;
    } cases[] = {
        // The program's sizes: "default" and "480KP" ask 320 x 240, "1.3MP" and the
        // enlarged "3.5MP" 640 x 480, "2.0MP" and the enlarged "5.0MP" 800 x 600.
        {kMixedCamera, "mixed", 320, 240, "YUY2 640x480 30/1"},
        {kMixedCamera, "mixed", 640, 480, "YUY2 640x480 30/1"},
        {kMixedCamera, "mixed", 800, 600, "MJPG 1280x720 30/1"},  // not raw 1600x1200 at 5
        // Its own sizes, as its capabilities list them.
        {kMixedCamera, "mixed", 1280, 720, "MJPG 1280x720 30/1"},  // not raw at the same size at 10
        {kMixedCamera, "mixed", 1600, 1200, "YUY2 1600x1200 5/1"},  // the only one that covers it
        {kMixedCamera, "mixed", 1920, 1080, "MJPG 1920x1080 30/1"},
        // Where a fast mode of the size's shape covers it, the whole field is kept;
        // at an equal size raw comes first.
        {kFourThreeCamera, "4:3", 320, 240, "YUY2 640x480 30/1"},
        {kFourThreeCamera, "4:3", 640, 480, "YUY2 640x480 30/1"},
        {kFourThreeCamera, "4:3", 800, 600, "MJPG 1600x1200 30/1"},  // not the smaller, wide 1280x720
        {kHdMjpegCamera, "HD Motion JPEG", 320, 240, "MJPG 640x480 30/1"},
        {kHdMjpegCamera, "HD Motion JPEG", 640, 480, "MJPG 640x480 30/1"},
        {kHdMjpegCamera, "HD Motion JPEG", 800, 600, "MJPG 1280x720 30/1"},
        {kVgaCamera, "VGA", 320, 240, "YUY2 640x480 30/1"},
        {kVgaCamera, "VGA", 640, 480, "YUY2 640x480 30/1"},
        {kVgaCamera, "VGA", 800, 600, "YUY2 640x480 30/1"},  // nothing covers it: enlarged
        // A wide fast mode, cut to shape, before a slow one of the shape.
        {kWideFastCamera, "wide fast", 320, 240, "MJPG 1280x720 30/1"},
        {kWideFastCamera, "wide fast", 640, 480, "MJPG 1280x720 30/1"},
        {kWideFastCamera, "wide fast", 800, 600, "MJPG 1280x720 30/1"},
        // No fast mode covers the size: the fastest that does.
        {kSlowWhenLargeCamera, "slow when large", 320, 240, "YUY2 640x480 30/1"},
        {kSlowWhenLargeCamera, "slow when large", 800, 600, "YUY2 1280x1024 10/1"},
        // None covers it: the largest of the fast ones.
        {kSmallSlowWideCamera, "small", 800, 600, "YUY2 640x480 30/1"},
        {kSmallSlowWideCamera, "small", 640, 360, "YUY2 640x480 30/1"},  // fast and cut before slow of the shape
    };
    for (const Case& c : cases) {
        std::vector<Mode> modes = ModesFrom(c.camera);
        ASSERT_FALSE(modes.empty()) << c.name;
        const std::string asked = std::string(c.name) + " camera at " + std::to_string(c.width) + "x" +
                                  std::to_string(c.height);
        EXPECT_EQ(Describe(dshow::NearestMode(modes, c.width, c.height)), c.expected) << asked;
        // The order the driver lists its modes in does not matter.
        std::reverse(modes.begin(), modes.end());
        EXPECT_EQ(Describe(dshow::NearestMode(modes, c.width, c.height)), c.expected) << asked << ", listed backwards";
    }
}

}  // namespace
