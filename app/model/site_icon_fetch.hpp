// Fetching a website's icon over HTTPS and turning its bytes into the small
// PNG the cache keeps. Everything here may run off the main thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>

namespace tb::app::site_icons {

// Bodies above this are never read whole.
inline constexpr qsizetype max_body = 524'288;

enum class Outcome { found, missing, unreachable };

struct Fetched {
    Outcome outcome = Outcome::unreachable;
    QByteArray png;  // the normalised icon when found
};

// One site's icon. fetch() blocks its thread until it has an outcome.
class Fetcher {
public:
    virtual ~Fetcher() = default;
    virtual Fetched fetch(const QString& host) = 0;
};

// libcurl, HTTPS only, with certificate checks against the system's CAs.
class HttpsFetcher final : public Fetcher {
public:
    // The candidate paths, in the order they are tried.
    static constexpr std::array<const char*, 3> paths{"/apple-touch-icon.png", "/apple-touch-icon-precomposed.png",
                                                      "/favicon.ico"};

    // For tests only: a CA file instead of the system's, "host:port:address:port"
    // connect-to lines, and a shorter limit per request.
    struct Seams {
        QString ca_file;
        QStringList connect_to;
        std::chrono::milliseconds limit{6000};
    };

    HttpsFetcher() = default;
    explicit HttpsFetcher(Seams seams) : seams_(std::move(seams)) {}

    // The first path found wins; missing only when every path was missing.
    Fetched fetch(const QString& host) override;

private:
    Seams seams_;
};

// The widest image the bytes hold, unless it is SVG or narrower or lower
// than 16 pixels.
std::optional<QImage> decode(const QByteArray& bytes);
// At most 128 pixels on the longer side, sRGB with premultiplied alpha, as PNG.
std::optional<QByteArray> normalized(const QImage& image);

}  // namespace tb::app::site_icons
