// An off-screen drawing surface: everything drawn into it reaches the target
// device context in one copy when it goes out of scope, so painting never flickers.
#pragma once

#include "platform/mfc/dc.h"
#include "platform/mfc/geometry.h"

class CMemDC : public CDC {
public:
    explicit CMemDC(CDC* pDC);
    ~CMemDC() override;

private:
    CBitmap m_bmpOffscreen;
    CBitmap* m_pOldBitmap;
    CDC* m_pTargetDC;
    CRect m_rcArea;  // the target's clip box, logical coordinates
    BOOL m_bOffscreen;
};
