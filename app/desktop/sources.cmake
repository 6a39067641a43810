# The desktop services' and AutoFill's stand-ins, and the website-icon store.
target_sources(tambrel_app PRIVATE desktop/desktop_services.hpp desktop/site_icons.cpp desktop/site_icons.hpp)
