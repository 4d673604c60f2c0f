// The frame hand-over between a streaming thread and the waiting thread; run
// under ThreadSanitizer by tools/test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capture/capture_graph.h"
#include "platform/testing/clock.h"

TEST(HandOver, EveryReturnedFrameIsWholeWhileFramesKeepComing)
{
    CCaptureGraph graph;
    std::atomic<bool> running{true};
    std::thread producer([&] {
        std::vector<BYTE> frame(64 * 48 * 3);
        for (BYTE n = 0; running.load(); ++n) {
            std::fill(frame.begin(), frame.end(), n);
            graph.m_grabberCB.BufferCB(0, frame.data(), static_cast<long>(frame.size()));
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        graph.WaitForFrame();
        ASSERT_FALSE(graph.m_bDeviceLost);
        const BYTE* buf = graph.m_grabberCB.m_pGrabBuf;
        ASSERT_NE(buf, nullptr);
        // Between the wait's return and the next wait nobody writes the buffer.
        for (int k = 1; k < graph.m_grabberCB.m_nGrabBufSize; ++k) ASSERT_EQ(buf[k], buf[0]) << "torn frame";
    }
    running.store(false);
    producer.join();
}

TEST(HandOver, GivingUpWhileACopyIsUnderWayIsSafe)
{
    // A clock that moves a millisecond per sleep makes the wait give up after 1502 quick
    // sleeps, racing with copies.
    std::atomic<DWORD> now{0};
    SetTickClock([&] { return now.load(); });
    SetSleepFunction([&](DWORD) {
        ++now;
        std::this_thread::yield();
    });
    CCaptureGraph graph;
    std::atomic<bool> running{true};
    std::thread producer([&] {
        std::vector<BYTE> small(1000, 1), big(4000, 2);
        for (int n = 0; running.load(); ++n) {
            const auto& f = n % 2 == 0 ? small : big;
            graph.m_grabberCB.BufferCB(0, const_cast<BYTE*>(f.data()), static_cast<long>(f.size()));
            std::this_thread::sleep_for(std::chrono::microseconds(n % 7 == 0 ? 3000 : 50));
        }
    });
    int lost = 0;
    for (int i = 0; i < 300; ++i) {
        graph.WaitForFrame();
        if (graph.m_bDeviceLost) {
            ++lost;
            graph.m_bDeviceLost = false;
        }
        const int size = graph.m_grabberCB.m_nGrabBufSize;
        if (graph.m_grabberCB.m_pGrabBuf != nullptr) {
            ASSERT_TRUE(size == 1000 || size == 4000);
            volatile BYTE last = graph.m_grabberCB.m_pGrabBuf[size - 1];
            (void)last;
        }
    }
    running.store(false);
    producer.join();
    SetSleepFunction({});
    SetTickClock({});
    EXPECT_GT(300 - lost, 0);
}
