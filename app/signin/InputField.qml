import QtQuick
import Tambrel.Platform
import Tambrel.Kit
import Tambrel.Signin

// A text field of the sign-in form: a plain field on a card-coloured
// rounded rectangle whose border takes the brand colour while focused.
TextField {
    id: field

    property bool focused: false
    readonly property bool settled: !widen.running && !tint.running

    implicitHeight: 36
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    placeholderTextColor: Color.secondary

    Spring { id: spring; response: 0.15; dampingFraction: 0.85 }

    background: ContinuousRect {
        radius: 8
        color: Color.card
        borderWidth: field.focused ? 1.5 : 1
        borderColor: field.focused ? Color.brand : Kit.faded(Color.primary, 0.12)
        Behavior on borderWidth {
            NumberAnimation { id: widen; duration: spring.duration; easing: spring.easing }
        }
        Behavior on borderColor {
            ColorAnimation { id: tint; duration: spring.duration; easing: spring.easing }
        }
    }
}
