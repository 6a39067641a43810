# The files model that the application model drives.
target_sources(${tb_room} PRIVATE files/files_model.cpp files/files_model.hpp)
# The browser window's files places: albums, start page and window parts.
tb_app_qml(files/BucketAlbumsList.qml files/FilesStart.qml files/FilesWindowParts.qml files/BucketDetail.qml)
# The file importer and the media facts it sends: pictures through libvips,
# films and sound through FFmpeg, on a worker thread.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libavutil)
target_sources(${tb_room} PRIVATE
  files/file_importer.cpp files/file_importer.hpp files/media_facts.cpp files/media_facts.hpp files/media_film.cpp
  files/media_parts.hpp files/media_picture.cpp)
# glib's headers use `signals` as a name, which Qt's headers define.
set_source_files_properties(files/media_picture.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
target_link_libraries(${tb_room} PRIVATE Qt6::Concurrent PkgConfig::VIPS PkgConfig::FFMPEG)
# The files model's records and its file and bucket actions.
target_sources(${tb_room} PRIVATE
  files/files_actions.cpp)
# The files views: the thumbnail cache's image provider, the grid's
# model and actions, the banner's middle cut, decrypted copies through the
# save dialog, and their QML.
target_sources(${tb_room} PRIVATE
  files/decrypted_copy.cpp files/decrypted_copy.hpp files/file_actions.cpp files/file_actions.hpp
  files/file_grid_model.cpp files/file_grid_model.hpp files/middle_cut.cpp files/middle_cut.hpp
  files/thumbnail_loader.cpp files/thumbnail_loader.hpp)
tb_app_qml(files/FileTile.qml files/FilesBanner.qml files/ImportProgress.qml files/EmptyBucket.qml files/FileGrid.qml)
# A bucket's Recently Deleted page and the Shared with Me inbox.
target_sources(${tb_room} PRIVATE
  files/file_trash_view.cpp files/file_trash_view.hpp files/shared_with_me.cpp files/shared_with_me.hpp)
tb_app_qml(files/FileTrashView.qml files/SharedWithMeView.qml)
# The new-bucket sheet, the bucket sharing sheet and the bucket menu.
target_sources(${tb_room} PRIVATE
  files/new_bucket_sheet.cpp files/new_bucket_sheet.hpp files/bucket_share_view.cpp files/bucket_share_view.hpp
  files/bucket_menu.cpp files/bucket_menu.hpp)
tb_app_qml(files/NewBucketSheet.qml files/NewBucketPopup.qml files/BucketShareView.qml files/BucketMenu.qml)
# The bucket page's imports: the pickers and the drop with its folder walk.
target_sources(${tb_room} PRIVATE
  files/drop_import.cpp files/drop_import.hpp files/bucket_imports.cpp files/bucket_imports.hpp)
# The bucket page's model and its albums list.
target_sources(${tb_room} PRIVATE
  files/bucket_page.cpp files/bucket_page.hpp files/bucket_albums.cpp files/bucket_albums.hpp)
# The files passcode state.
target_sources(${tb_room} PRIVATE files/files_lock.cpp files/files_lock.hpp)
# Where in a bucket a page stands.
target_sources(${tb_room} PRIVATE files/bucket_place.hpp)
# The media viewer: its controller and view, over the media room's pages.
target_sources(${tb_room} PRIVATE files/media_viewer.cpp files/media_viewer.hpp)
tb_app_qml(files/MediaViewer.qml)
