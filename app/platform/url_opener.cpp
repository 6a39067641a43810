/*
 * Opens links through the desktop or a replacement: current() follows a static pointer that use()
 * sets without owning it, and null brings back the default.
 */
#include "url_opener.hpp"

#include <QDesktopServices>

namespace tb::app {

bool UrlOpener::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

UrlOpener& UrlOpener::system() {
    static UrlOpener opener;
    return opener;
}

namespace {

UrlOpener*& in_use() {
    static UrlOpener* opener = nullptr;
    return opener;
}

}  // namespace

UrlOpener& UrlOpener::current() { return in_use() ? *in_use() : system(); }

void UrlOpener::use(UrlOpener* opener) { in_use() = opener; }

}  // namespace tb::app
