import QtQuick
import Tambrel

StandIn { name: "AccountView" }
