import QtQuick
import Tambrel.Signin

// Moves its item sideways by 8 × sin(4π × travel), the layout staying put:
// two swings per whole step, and exactly at rest on every whole number.
Translate {
    property real travel: 0
    x: 8 * Math.sin(4 * Math.PI * (travel - Math.floor(travel)))
}
