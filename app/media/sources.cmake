# Decrypted media for the player: the read plan and the registered
# "tambrel-media" addresses.
target_sources(${tb_room} PRIVATE media/media_stream.cpp media/media_stream.hpp)
# The GStreamer source element of those addresses.
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-base-1.0)
target_sources(${tb_room} PRIVATE media/media_source.cpp media/media_source.hpp)
set_source_files_properties(media/media_source.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(${tb_room} PRIVATE PkgConfig::GST)
# The decrypted document pages: pictures with zoom and pan, PDFs through Qt
# Pdf from memory, text in blocks, and the card of a file not shown.
target_sources(${tb_room} PRIVATE
  media/decrypted_page.cpp media/decrypted_page.hpp media/document_items.cpp media/document_items.hpp
  media/zoom_state.cpp media/zoom_state.hpp)
tb_app_qml(media/DecryptedPage.qml media/PdfPages.qml media/Unreadable.qml media/ZoomableImage.qml)
target_link_libraries(${tb_room} PUBLIC Qt6::Pdf)
# The media viewer: the file information panel.
target_sources(${tb_room} PRIVATE media/file_info.cpp media/file_info.hpp)
tb_app_qml(media/FileInfo.qml)
# The player page's state.
target_sources(${tb_room} PRIVATE media/player_page.cpp media/player_page.hpp)
# The media viewer's pages and view; the player plays "tambrel-media"
# addresses through Qt Multimedia.
target_link_libraries(${tb_room} PUBLIC Qt6::Multimedia)
tb_app_qml(media/MediaPage.qml media/PlayerPage.qml)
target_link_libraries(${tb_room} PRIVATE Qt6::Concurrent)
