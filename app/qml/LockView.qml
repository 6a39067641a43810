import QtQuick
import Tambrel

StandIn { name: "LockView" }
