// Every link the front end opens goes through here; tests record them.
#pragma once

#include <QUrl>

namespace tb::app {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Hands the address to the desktop; false when nothing could open it.
    virtual bool openUrl(const QUrl& url);

    static UrlOpener& system();
};

}  // namespace tb::app
