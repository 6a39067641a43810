import QtQuick
import Tambrel

StandIn { name: "AgentSettings" }
