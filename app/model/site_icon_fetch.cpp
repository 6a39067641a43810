/*
 * Fetches a site's icon over HTTPS with libcurl and returns it as a PNG of at most 128 pixels a
 * side. HttpsFetcher::fetch tries the candidate paths in order on one Transfer; its callbacks fill
 * a Response, and a complete body goes through decode and then normalized. The callbacks stop a
 * transfer early by returning 0, so the flags in Response must be read before libcurl's own result
 * code. Outcome::missing means that the site gave no usable icon, Outcome::unreachable that the
 * question stayed open.
 */
#include "site_icon_fetch.hpp"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QUrl>
#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>

#include "site_icons.hpp"

namespace tb::app::site_icons {
namespace {

// Ten redirects are followed for one candidate; an eleventh ends it as unreachable.
constexpr int max_redirects = 10;

struct HandleFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Handle = std::unique_ptr<CURL, HandleFree>;
using List = std::unique_ptr<curl_slist, ListFree>;

List list_of(const QStringList& lines) {
    curl_slist* list = nullptr;
    for (const QString& line : lines) {
        // curl_slist_append copies the text, so the temporary bytes may go. On failure it returns
        // null and leaves the old list intact, which is why the result is checked before list is
        // replaced.
        curl_slist* grown = curl_slist_append(list, line.toUtf8().constData());
        if (!grown) break;
        list = grown;
    }
    return List(list);
}

// One response as it arrives: the head is judged at the body's first byte,
// and reading stops as soon as the body can no longer be used.
struct Response {
    CURL* handle = nullptr;
    QByteArray body;
    QByteArray location;    // of the last head received
    bool judged = false;
    bool redirect = false;  // stopped at a redirect's body
    bool refused = false;   // stopped as unusable: the path is missing
};

long status_of(CURL* handle) {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

QByteArray content_type_of(CURL* handle) {
    const char* type = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
    // The text belongs to the handle, so it is copied; lower case lets the caller search it for
    // plain words.
    return type ? QByteArray(type).toLower() : QByteArray();
}

// The head says the body is of no use.
bool unusable_head(CURL* handle) {
    if (status_of(handle) != 200) return true;
    const QByteArray type = content_type_of(handle);
    if (type.contains("svg") || type.contains("html")) return true;
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // Without an announced length the value stays negative and passes here; on_body's running
    // count then enforces the limit.
    return announced > max_body;
}

// Other 3xx answers, such as 304, are not followed and fail the test for 200 in unusable_head.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& response = *static_cast<Response*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    // One transfer can bring several heads, an interim 100 before the final one for instance. Each
    // starts with a status line, which discards the previous head's location.
    if (line.startsWith("HTTP/")) response.location.clear();
    else if (line.toLower().startsWith("location:")) response.location = line.mid(9).trimmed();
    return bytes;
}

// Returning fewer bytes than were offered makes libcurl abort with a write error. The redirect and
// refused flags tell get that the stop was deliberate.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& response = *static_cast<Response*>(user);
    const size_t bytes = size * count;
    if (!response.judged) {
        response.judged = true;
        if (is_redirect(status_of(response.handle)) && !response.location.isEmpty()) {
            response.redirect = true;
            return 0;
        }
        if (unusable_head(response.handle)) {
            response.refused = true;
            return 0;
        }
        curl_off_t announced = -1;
        curl_easy_getinfo(response.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // The reservation is bounded, because unusable_head has already refused an announced
        // length above max_body.
        if (announced > 0) response.body.reserve(static_cast<qsizetype>(announced));
    }
    // Checked before appending, so the body stays within max_body even when the length was not
    // announced.
    if (response.body.size() + static_cast<qsizetype>(bytes) > max_body) {
        response.refused = true;
        return 0;
    }
    response.body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// Failures of a server that answered, but not in a way that gives an icon.
bool answered_badly(CURLcode code) {
    // Codes not listed, such as a timeout or a failed connection, count as unreachable.
    return code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_URL_MALFORMAT ||
           code == CURLE_BAD_CONTENT_ENCODING || code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM;
}

// Every redirect target has to pass the same host rule. The host is given in its encoded ASCII
// form and in lower case, so an international name is judged as it is looked up.
bool may_follow(const QUrl& target) {
    return target.isValid() && target.scheme() == QLatin1String("https") && !target.host().isEmpty() &&
           SiteIcons::mayFetch(target.host(QUrl::FullyEncoded).toLower());
}

class Transfer {
public:
    // These options stay on the handle for all later requests; get sets only the address and the
    // response pointers.
    explicit Transfer(const HttpsFetcher::Seams& seams)
        : handle_(curl_easy_init()),
          accept_(list_of({QStringLiteral("Accept: image/png,image/x-icon,image/*;q=0.8")})),
          connect_to_(list_of(seams.connect_to)) {
        CURL* h = handle_.get();
        if (!h) return;
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        // Automatic following is off so that may_follow can judge each target before it is
        // contacted.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 requires the certificate to name the host being contacted.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        // The limit covers one request, so a chain of redirects can take several times as long.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(seams.limit.count()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, accept_.get());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        if (!seams.ca_file.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, seams.ca_file.toUtf8().constData());
        if (connect_to_) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to_.get());
    }

    // One candidate URL, redirects followed by hand.
    Fetched get(QUrl url) {
        CURL* h = handle_.get();
        if (!h) return {};
        for (int redirects = 0;; ++redirects) {
            // Each hop gets a fresh Response, so no body, location or flag carries over from the
            // last one.
            Response response{h};
            curl_easy_setopt(h, CURLOPT_URL, url.toEncoded().constData());
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
            curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
            const CURLcode code = curl_easy_perform(h);
            // A refusal also surfaces as a write error, so it is tested first; otherwise it would
            // be reported as unreachable.
            if (response.refused) return {Outcome::missing, {}};
            const bool whole = code == CURLE_OK || response.redirect;
            if (!whole) return {answered_badly(code) ? Outcome::missing : Outcome::unreachable, {}};
            // Reached both by a redirect stopped at its body and by one without a body. A redirect
            // status lacking a location falls through and is refused by unusable_head.
            if (is_redirect(status_of(h)) && !response.location.isEmpty()) {
                // A relative location such as "/icon.png" is completed from the address just
                // requested.
                QUrl target = url.resolved(QUrl(QString::fromUtf8(response.location), QUrl::StrictMode));
                if (!may_follow(target)) return {Outcome::missing, {}};
                // libcurl would send a user and password named in the address.
                target.setUserInfo(QString());
                if (redirects == max_redirects) return {Outcome::unreachable, {}};
                url = target;
                continue;
            }
            // A body-less answer was never judged at its first byte.
            if (unusable_head(h)) return {Outcome::missing, {}};
            const auto image = decode(response.body);
            if (!image) return {Outcome::missing, {}};
            auto png = normalized(*image);
            if (!png) return {Outcome::missing, {}};
            return {Outcome::found, std::move(*png)};
        }
    }

private:
    Handle handle_;
    // libcurl keeps pointers to these lists instead of copying them, so they are members and last
    // as long as the transfers.
    List accept_;
    List connect_to_;
};

}  // namespace

Fetched HttpsFetcher::fetch(const QString& host) {
    static std::once_flag once;
    // Global initialization is done once per process, even when several threads fetch at the same
    // time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // One handle, so one connection to the site at a time.
    Transfer transfer(seams_);
    int missing = 0;
    for (const char* path : paths) {
        const QUrl url(QLatin1String("https://") + host + QLatin1String(path), QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) continue;
        Fetched got = transfer.get(url);
        if (got.outcome == Outcome::found) return got;
        if (got.outcome == Outcome::missing) ++missing;
    }
    // Missing needs that verdict from every path. A single timeout makes the whole result
    // unreachable, and so does a host that forms no valid address, since skipped paths are not
    // counted.
    return {missing == int(paths.size()) ? Outcome::missing : Outcome::unreachable, {}};
}

std::optional<QImage> decode(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is detected from the bytes, not from the server's content type; SVG is turned
    // away here too.
    const QByteArray format = reader.format().toLower();
    if (format.isEmpty() || format.contains("svg")) return std::nullopt;
    int chosen = -1, widest = 0;
    // imageCount can be 0 when the format cannot tell, and the first image is still tried then.
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QSize size = reader.size();
        if (!size.isValid()) continue;
        // An icon file with widths 16, 48 and 32 yields index 1; among equal widths the first
        // wins.
        if (size.width() > widest) chosen = i, widest = size.width();
    }
    if (chosen < 0 || widest < 16) return std::nullopt;
    // The first reader has moved the buffer, so reading restarts from the beginning with a new
    // one.
    buffer.seek(0);
    QImageReader image_reader(&buffer, format);
    if (chosen > 0 && !image_reader.jumpToImage(chosen)) return std::nullopt;
    QImage image = image_reader.read();
    // The earlier test saw only the width; a 64 by 8 image passes there and is rejected here.
    if (image.isNull() || image.width() < 16 || image.height() < 16) return std::nullopt;
    image.setDevicePixelRatio(1);
    return image;
}

std::optional<QByteArray> normalized(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const int longer = std::max(image.width(), image.height());
    // Images are only ever shrunk: 256 by 128 becomes 128 by 64, and 48 by 48 keeps its size. For
    // 1000 by 4 the height would round down to 0, so it is raised to 1.
    const double scale = double(std::min(longer, 128)) / longer;
    const int width = std::max(1, int(image.width() * scale));
    const int height = std::max(1, int(image.height() * scale));
    QImage target = image;
    // An image without a colour space is left as it is.
    if (target.colorSpace().isValid() && target.colorSpace() != QColorSpace(QColorSpace::SRgb))
        target.convertToColorSpace(QColorSpace::SRgb);
    // Premultiplied alpha keeps the hidden colour of transparent pixels from bleeding into the
    // edges during smooth scaling.
    target = target.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                 .scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (target.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    if (!writer.write(target)) return std::nullopt;
    return png;
}

}  // namespace tb::app::site_icons
