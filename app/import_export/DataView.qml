import QtQuick
import Tambrel

StandIn { name: "DataView" }
