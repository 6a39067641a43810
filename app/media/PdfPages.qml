import QtQuick
import QtQuick.Controls as C
import Tambrel.Media

// A PDF's pages in a vertical list on white, each as wide as the view and
// rendered when it comes into view.
Rectangle {
    id: root
    property var document
    color: "white"

    ListView {
        id: pages
        objectName: "pdfPages"
        anchors.fill: parent
        clip: true
        spacing: 8
        boundsBehavior: Flickable.StopAtBounds
        model: root.document ? root.document.pageCount : 0
        C.ScrollBar.vertical: C.ScrollBar {}
        delegate: PdfPageItem {
            objectName: "pdfPage"
            width: pages.width
            height: pageHeight
            document: root.document
            page: index
        }
    }
}
