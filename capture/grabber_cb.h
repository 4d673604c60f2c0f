// The frame callback: hands one frame at a time from the streaming thread to the
// user-interface thread.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/dshow/dshow.h"

class CGrabberCB : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SampleCB(double SampleTime, IMediaSample* pSample) override;
    HRESULT BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) override;

    // Set by WaitForFrame, cleared by BufferCB after its copy (release order, then a
    // wake of the waiter) or by WaitForFrame when it gives up.
    std::atomic<bool> m_bFrameWanted{false};
    BYTE* m_pGrabBuf = nullptr;
    int m_nGrabBufSize = 0;
    // The length of the frame copied last; the buffer may be longer.
    int m_nFrameLength = 0;
    // Held by BufferCB around its copy and by WaitForFrame around giving up, so a
    // copy that saw the request just before cannot overlap the reader.
    std::mutex m_copyLock;
};
