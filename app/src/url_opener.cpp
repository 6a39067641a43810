#include "url_opener.hpp"

#include <QDesktopServices>

namespace tb::app {

bool UrlOpener::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

UrlOpener& UrlOpener::system() {
    static UrlOpener opener;
    return opener;
}

}  // namespace tb::app
