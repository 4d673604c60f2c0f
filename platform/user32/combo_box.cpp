// The drop-down combo box: CB_* messages on a QComboBox, with Windows' selection rules.
#include "platform/user32/combo_box.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <cstring>

#include "platform/user32/window_handle.h"

namespace {

// Runs a combo box's messages directly on the QComboBox behind the handle. ComboBoxMessage finds
// the widget, silences its signals, then changes or reads its list; positions are checked against
// the count first, and text crosses as UTF-8 both ways. The widget itself holds the list and the
// selection, so nothing is kept here between calls.
QString ToQString(LPCTSTR text) { return QString::fromUtf8(text != nullptr ? text : ""); }

// Windows inserts into a sorted list without regard to letter case.
int SortedInsertIndex(QComboBox* combo, const QString& text)
{
    // Needs a list already in order. Equal text is passed over, so a duplicate lands after its
    // twin: "BANANA" into "apple", "Banana" gives 2.
    int index = 0;
    while (index < combo->count() && QString::compare(combo->itemText(index), text, Qt::CaseInsensitive) <= 0)
        ++index;
    return index;
}

}  // namespace

LRESULT ComboBoxMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* combo = qobject_cast<QComboBox*>(WidgetOf(hWnd));
    if (combo == nullptr) return 0;
    auto* text = reinterpret_cast<LPCTSTR>(lParam);
    // Holds until return, so a change made by message does not reach the CBN_SELCHANGE connection.
    const QSignalBlocker quiet(combo);
    switch (message) {
    case CB_ADDSTRING: {
        const int index = (hWnd->style & CBS_SORT) != 0 ? SortedInsertIndex(combo, ToQString(text)) : combo->count();
        combo->insertItem(index, ToQString(text));
        // A count of 1 after the insert means the list was empty, the one case where Qt selects by
        // itself.
        if (combo->currentIndex() != -1 && combo->count() == 1) combo->setCurrentIndex(-1);
        return index;
    }
    case CB_INSERTSTRING: {
        const int at = static_cast<int>(wParam);
        // With three items, positions -1 and 7 both become 3, the end.
        const int index = at < 0 || at > combo->count() ? combo->count() : at;
        // Read before the insert, which may itself move the selection.
        const int selected = combo->currentIndex();
        combo->insertItem(index, ToQString(text));
        // Qt selects the first item added to an empty list; Windows selects nothing.
        if (selected == -1) {
            combo->setCurrentIndex(-1);
            combo->setEditText(QString());
        }
        return index;
    }
    case CB_RESETCONTENT:
        combo->clear();
        combo->setEditText(QString());
        return 0;
    case CB_SETCURSEL: {
        const int index = static_cast<int>(wParam);
        if (index < 0 || index >= combo->count()) {
            combo->setCurrentIndex(-1);
            combo->setEditText(QString());
            return CB_ERR;
        }
        combo->setCurrentIndex(index);
        return index;
    }
    case CB_GETCURSEL: return combo->currentIndex();
    case CB_GETCOUNT: return combo->count();
    case CB_GETLBTEXTLEN: {
        const int index = static_cast<int>(wParam);
        // Counted in UTF-8 bytes without the terminator: "é" gives 2.
        return index < 0 || index >= combo->count() ? CB_ERR : combo->itemText(index).toUtf8().size();
    }
    case CB_GETLBTEXT: {
        const int index = static_cast<int>(wParam);
        if (index < 0 || index >= combo->count()) return CB_ERR;
        const QByteArray bytes = combo->itemText(index).toUtf8();
        // The extra byte is QByteArray's closing null; the caller's buffer must hold the
        // CB_GETLBTEXTLEN result plus one.
        std::memcpy(reinterpret_cast<char*>(lParam), bytes.constData(), static_cast<size_t>(bytes.size()) + 1);
        return bytes.size();
    }
    default: return 0;
    }
}
