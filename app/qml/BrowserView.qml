import QtQuick
import Tambrel

StandIn { name: "BrowserView" }
