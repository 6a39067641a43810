import QtQuick
import Tambrel

StandIn { name: "EmergencyAccessView" }
