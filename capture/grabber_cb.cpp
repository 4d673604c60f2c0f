/*
 * Copies a frame from the streaming thread into a buffer the object keeps, but only while
 * m_bFrameWanted is set. BufferCB tests that flag, takes m_copyLock, tests it again and copies,
 * then clears the flag and wakes a thread waiting on its address. The buffer is replaced only when
 * a frame needs more room.
 */
#include "capture/grabber_cb.h"

#include <cstdlib>
#include <cstring>

#include "platform/win32/synchapi.h"

HRESULT CGrabberCB::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_ISampleGrabberCB || riid == IID_IUnknown) {
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Not reference counted: the object lives inside its capture graph.
ULONG CGrabberCB::AddRef() { return 2; }
ULONG CGrabberCB::Release() { return 1; }

HRESULT CGrabberCB::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

HRESULT CGrabberCB::BufferCB(double, BYTE* pBuffer, long BufferLen)
{
    if (pBuffer == nullptr) return E_POINTER;
    if (!m_bFrameWanted.load(std::memory_order_acquire)) return S_OK;
    const std::lock_guard<std::mutex> lock(m_copyLock);
    // The request may have been given up while this call waited for the lock.
    if (!m_bFrameWanted.load(std::memory_order_relaxed)) return S_OK;
    if (BufferLen <= 0) return S_OK;
    if (BufferLen > 0x7FFFFFFF) return E_OUTOFMEMORY;
    if (m_nGrabBufSize < BufferLen) {
        // Pointer and size are reset together, so if the allocation below fails the next call
        // finds an empty buffer and tries again while the request still stands.
        std::free(m_pGrabBuf);
        m_pGrabBuf = nullptr;
        m_nGrabBufSize = 0;
    }
    if (m_pGrabBuf == nullptr) {
        m_pGrabBuf = static_cast<BYTE*>(std::malloc(static_cast<size_t>(BufferLen)));
        if (m_pGrabBuf == nullptr) return E_OUTOFMEMORY;
        m_nGrabBufSize = static_cast<int>(BufferLen);
    }
    std::memcpy(m_pGrabBuf, pBuffer, static_cast<size_t>(BufferLen));
    m_nFrameLength = static_cast<int>(BufferLen);
    m_bFrameWanted.store(false, std::memory_order_release);
    WakeByAddressSingle(&m_bFrameWanted);
    return S_OK;
}
