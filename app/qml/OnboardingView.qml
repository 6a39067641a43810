import QtQuick
import Tambrel

StandIn { name: "OnboardingView" }
