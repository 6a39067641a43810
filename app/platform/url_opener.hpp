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
    // The opener the models use: the desktop's unless a test put its own.
    static UrlOpener& current();
    static void use(UrlOpener* opener);
};

}  // namespace tb::app
