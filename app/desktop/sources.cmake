# The desktop services' and AutoFill's stand-ins, and the website-icon store.
target_sources(tambrel_app PRIVATE desktop/desktop_services.hpp desktop/site_icons.cpp desktop/site_icons.hpp)
# The website icons' HTTPS fetcher (libcurl), decoding and normalising; loads
# run on a pool of their own.
find_package(Qt6 6.4 REQUIRED COMPONENTS Concurrent)
target_sources(tambrel_app PRIVATE desktop/site_icon_fetch.cpp desktop/site_icon_fetch.hpp)
target_link_libraries(tambrel_app PRIVATE CURL::libcurl Qt6::Concurrent)
