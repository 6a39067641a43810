// Records the links the front end would open.
#pragma once

#include <QList>

#include "url_opener.hpp"

namespace tb::testing {

class RecordingUrlOpener final : public app::UrlOpener {
public:
    QList<QUrl> opened;
    bool answer = true;
    bool openUrl(const QUrl& url) override {
        opened << url;
        return answer;
    }
};

}  // namespace tb::testing
