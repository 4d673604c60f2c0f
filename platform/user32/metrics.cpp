// System metrics the program asks for, at 96 dots per inch.
#include "platform/win32/gdi.h"

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}
