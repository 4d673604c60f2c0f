// CDialog: template windows, modal loops and the OK and Cancel commands.
#include "platform/mfc/dialog.h"

#include "platform/mfc/app.h"
#include "platform/user32/window_handle.h"
#include "platform/user32/window_state.h"
#include "platform/user32/dialog_window.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()


CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog()
{
    // The window may be gone already or belong to another object by now; it is destroyed just when
    // it still points back to this dialog.
    if (IsWindow(m_hWnd) && m_hWnd->object == this) ::DestroyWindow(m_hWnd);
}

namespace {

HWND CreateFromTemplate(CDialog* dialog, UINT id, CWnd* parent)
{
    const DialogTemplate* t = FindDialogTemplate(id);
    if (t == nullptr) return nullptr;
    CWnd* owner = parent;
    // Without a parent the main window becomes the owner, unless the dialog is itself the main
    // window and would own itself.
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != dialog) owner = AfxGetApp()->m_pMainWnd;
    HWND hWnd = CreateDialogWindow(*t, owner != nullptr ? owner->m_hWnd : nullptr);
    // Attaches the dialog object before OnInitDialog runs, which needs the window to reach its
    // controls.
    dialog->SubclassWindow(hWnd);
    return hWnd;
}

}  // namespace

INT_PTR CDialog::DoModal()
{
    HWND hWnd = CreateFromTemplate(this, m_nIDHelp, m_pParentWnd);
    // An unknown template id ends here with -1.
    if (hWnd == nullptr) return -1;
    SetDialogModal(hWnd);
    // Set before OnInitDialog, so that an EndDialog called in there takes the modal path.
    m_bModal = true;
    // -1 stands for "not ended yet" and is also the result if the window is destroyed without
    // EndDialog.
    m_nModalResult = -1;
    OnInitDialog();
    // EndDialog or DestroyWindow, already in OnInitDialog or later, ends the loop.
    if (IsWindow(hWnd) && m_nModalResult == -1) {
        ::ShowWindow(hWnd, SW_SHOW);
        RunModalLoop(hWnd);
    }
    m_bModal = false;
    if (IsWindow(hWnd)) ::DestroyWindow(hWnd);
    return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDHelp = nIDTemplate;
    // A null parent keeps the one given to the constructor.
    if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
    HWND hWnd = CreateFromTemplate(this, nIDTemplate, m_pParentWnd);
    if (hWnd == nullptr) return FALSE;
    OnInitDialog();
    if (IsWindow(hWnd) && (hWnd->style & WS_VISIBLE) != 0) ::ShowWindow(hWnd, SW_SHOW);
    // OnInitDialog may have destroyed the window, which counts as a failed creation.
    return IsWindow(hWnd) ? TRUE : FALSE;
}

void CDialog::EndDialog(int nResult)
{
    // Stored before the window test, so DoModal finds the result even if the window is already
    // gone.
    m_nModalResult = nResult;
    if (!IsWindow(m_hWnd)) return;
    // A modeless dialog is just hidden; its window lives on until it is destroyed.
    if (m_bModal) EndModalLoop(m_hWnd, nResult);
    else ::ShowWindow(m_hWnd, SW_HIDE);
}

void CDialog::MapDialogRect(LPRECT lpRect) const { ::MapDialogRect(m_hWnd, lpRect); }

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed validation keeps the dialog open, with the focus on the control at fault.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
