import QtQuick
import QtQuick.Controls as C
import QtQuick.Layouts
import QtQuick.Templates as T
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Items

// A date detail row: the label, then the stored day as a button opening a
// month grid and an "xmark" button that empties it; without a day that
// reads, "Add Date", which writes today.
Item {
    id: row

    required property ItemEditorModel editor
    property string label
    // The stored text, "yyyy-MM-dd" or "" for none.
    property string text
    signal edited(string text)

    // {year, month, day}, or undefined.
    readonly property var day: editor.day(text)
    readonly property alias picker: picker

    Layout.fillWidth: true
    implicitWidth: line.implicitWidth + 28
    implicitHeight: line.implicitHeight + 14

    RowLayout {
        id: line
        x: 14
        y: 7
        width: row.width - 28

        Text {
            objectName: "rowLabel"
            text: row.label
            textFormat: Text.PlainText
            font: TextStyle.body
            color: Color.secondary
        }
        Item { Layout.fillWidth: true }

        Button {
            id: shown
            objectName: "dayButton"
            visible: row.day !== undefined
            text: row.day !== undefined
                  ? new Date(row.day.year, row.day.month - 1, row.day.day).toLocaleDateString(Qt.locale(), Locale.ShortFormat)
                  : ""
            Accessible.name: row.label
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: picker.open()

            ArrowPopup {
                id: picker
                objectName: "dayPicker"
                // The month on show; starts at the stored day's.
                property int year: 2000
                property int month: 1
                onAboutToShow: {
                    if (row.day === undefined) return
                    year = row.day.year
                    month = row.day.month
                }
                contentItem: ColumnLayout {
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.margins: 10
                        Layout.bottomMargin: 0
                        Button {
                            objectName: "previousMonth"
                            text: "‹"
                            Accessible.name: qsTr("Previous Month")
                            ButtonStyle.kind: ButtonStyle.Icon
                            onClicked: picker.month === 1 ? (picker.month = 12, picker.year -= 1) : picker.month -= 1
                        }
                        Text {
                            objectName: "monthTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: Qt.locale().standaloneMonthName(picker.month - 1) + " " + picker.year
                            textFormat: Text.PlainText
                            font: TextStyle.headline
                            color: Color.primary
                        }
                        Button {
                            objectName: "nextMonth"
                            text: "›"
                            Accessible.name: qsTr("Next Month")
                            ButtonStyle.kind: ButtonStyle.Icon
                            onClicked: picker.month === 12 ? (picker.month = 1, picker.year += 1) : picker.month += 1
                        }
                    }
                    C.DayOfWeekRow {
                        Layout.fillWidth: true
                        Layout.leftMargin: 10
                        Layout.rightMargin: 10
                        locale: grid.locale
                        delegate: Text {
                            required property string shortName
                            text: shortName
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            font: TextStyle.caption
                            color: Color.secondary
                        }
                    }
                    C.MonthGrid {
                        id: grid
                        objectName: "monthGrid"
                        Layout.fillWidth: true
                        Layout.margins: 10
                        Layout.topMargin: 0
                        implicitWidth: 240
                        month: picker.month - 1
                        year: picker.year
                        delegate: T.AbstractButton {
                            id: cell
                            required property int day
                            required property int month
                            required property int year
                            readonly property bool chosen: row.day !== undefined && row.day.year === year
                                                           && row.day.month === month + 1 && row.day.day === day
                            objectName: "day_" + year + "_" + (month + 1) + "_" + day
                            implicitHeight: 26
                            implicitWidth: 26
                            Accessible.name: text
                            text: day
                            background: Rectangle {
                                radius: 13
                                color: cell.chosen ? Color.brand : cell.hovered ? Kit.faded(Color.primary, 0.08)
                                                                                : "transparent"
                            }
                            contentItem: Text {
                                text: cell.day
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font: TextStyle.body
                                color: cell.chosen ? Color.onBrand
                                                   : cell.month === grid.month ? Color.primary : Color.tertiary
                            }
                            onClicked: row.edited(row.editor.dayText(cell.year, cell.month + 1, cell.day))
                        }
                    }
                }
            }
        }
        Button {
            objectName: "removeDay"
            visible: row.day !== undefined
            icon.name: "xmark"
            ButtonStyle.kind: ButtonStyle.Icon
            Accessible.name: qsTr("Remove %1").arg(row.label)
            onClicked: row.edited("")
        }
        Button {
            objectName: "addDate"
            visible: row.day === undefined
            text: qsTr("Add Date")
            ButtonStyle.kind: ButtonStyle.Outline
            onClicked: row.edited(row.editor.today())
        }
    }
}
