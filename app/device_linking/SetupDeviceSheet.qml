import QtQuick
import QtQuick.Templates as T

// Holds the place of the sheet that sets up another device: it closes
// itself as soon as it opens.
T.Popup {
    modal: true
    onOpened: close()
}
