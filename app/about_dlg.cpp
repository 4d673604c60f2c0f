/*
 * Runs a dialog whose text line is unscrambled at start-up and whose mouse handlers share one
 * click counter. Four left-button releases followed by a right-button press paint a bitmap
 * straight onto the window, and letting go of the right button wipes it. That release also ends
 * the sequence for good, so another try needs a new dialog object.
 */
#include "app/about_dlg.h"

#include "app/scrambled_text.h"
#include "platform/mfc/data_exchange.h"
#include "platform/user32/resources.h"
#include "platform/win32/gdi.h"
#include "res/resource_ids.h"

namespace {

// "Built for Linux webcams", stored scrambled.
constexpr ScrambledText<23> kAboutLine = Scramble("Built for Linux webcams");

}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX), m_nClickState(0) {}

CAboutDlg::~CAboutDlg() = default;

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
    DDX_Text(pDX, IDC_ABOUT_LINE, m_strLine);
}

BOOL CAboutDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The string must be set first, because UpdateData(FALSE) copies it into the control through
    // DoDataExchange.
    m_strLine = Unscramble(kAboutLine);
    UpdateData(FALSE);
    return TRUE;
}

void CAboutDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    // Values 0 to 5 count up and anything above goes to 10, which no handler leaves. A fifth
    // release before the right press therefore misses the 4 that OnRButtonDown wants.
    if (m_nClickState <= 5) ++m_nClickState;
    else m_nClickState = 10;
    CDialog::OnLButtonUp(nFlags, point);
}

void CAboutDlg::OnRButtonDown(UINT nFlags, CPoint point)
{
    if (m_nClickState == 4) {
        m_nClickState = 6;
        DrawHiddenPicture();
    }
    CDialog::OnRButtonDown(nFlags, point);
}

void CAboutDlg::OnRButtonUp(UINT nFlags, CPoint point)
{
    if (m_nClickState == 6) InvalidateRect(nullptr, TRUE);
    m_nClickState = 10;
    CDialog::OnRButtonUp(nFlags, point);
}

void CAboutDlg::DrawHiddenPicture()
{
    const BitmapResource* picture = FindBitmapResource(IDB_HIDDEN_PICTURE);
    if (picture == nullptr) return;
    HDC hdc = ::GetDC(m_hWnd);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = 160;
    bmi.bmiHeader.biHeight = 120;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    ::SetDIBitsToDevice(hdc, 0, 0, 160, 120, 0, 0, 0, 120, picture->bits, &bmi, DIB_RGB_COLORS);
    ::ReleaseDC(m_hWnd, hdc);
}
