import QtQuick
import QtQuick.Controls as C
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Media

// The viewer's page of a file that is not played: the picture, the PDF,
// the text or the card; while it loads, the blurred thumbnail under a
// spinner.
Item {
    id: root
    property string bucket
    property var file
    readonly property alias model: page
    readonly property int shows: page.shows

    DecryptedPageModel {
        id: page
        bucket: root.bucket
        file: root.file
        active: root.visible
    }

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (page.shows) {
            case DecryptedPageModel.Picture: return pictureView
            case DecryptedPageModel.Document: return pdfView
            case DecryptedPageModel.Text: return textView
            case DecryptedPageModel.Card: return cardView
            default: return loadingView
            }
        }
    }

    Component {
        id: pictureView
        ZoomableImage { objectName: "pagePicture"; image: page.image }
    }
    Component {
        id: pdfView
        PdfPages { objectName: "pagePdf"; document: page.pdf }
    }
    Component {
        id: textView
        Item {
            ListView {
                id: blocks
                objectName: "pageText"
                anchors.fill: parent
                anchors.topMargin: 60
                topMargin: 20
                bottomMargin: 20
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: page.textBlocks
                C.ScrollBar.vertical: C.ScrollBar { policy: C.ScrollBar.AlwaysOn }
                delegate: TextEdit {
                    objectName: "textBlock"
                    x: 20
                    width: blocks.width - 40
                    text: modelData
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    font: TextStyle.monoBody
                    color: "white"
                    selectionColor: Color.brand
                }
            }
        }
    }
    Component {
        id: cardView
        Unreadable { objectName: "pageCard"; file: root.file }
    }
    Component {
        id: loadingView
        Item {
            objectName: "pageLoading"
            PictureItem {
                objectName: "pageThumb"
                anchors.fill: parent
                visible: page.hasThumb
                image: page.thumb
                opacity: 0.7
            }
            Spinner {
                objectName: "pageSpinner"
                anchors.centerIn: parent
                width: 28
                height: 28
                color: "white"
            }
        }
    }
}
