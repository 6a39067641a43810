// The test program's website-icon fetcher: every site is unreachable at
// once, so views whose badges ask for icons never reach the network.
#pragma once

#include "site_icon_fetch.hpp"

namespace tb::testing {

class OfflineFetcher final : public app::site_icons::Fetcher {
public:
    app::site_icons::Fetched fetch(const QString&) override { return {}; }
};

}  // namespace tb::testing
