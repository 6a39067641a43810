// The file commands: listing, importing, renaming, filing into albums,
// trashing, restoring and deleting a bucket's files, and the reads and checks
// of its contents.
#pragma once

#include <optional>
#include <string>

#include "dispatch.hpp"
#include "json.hpp"

namespace tb::index {
struct Entry;
}

namespace tb::service::files {

// The file as the front end sees it; never its key.
json::Value entry_json(const index::Entry& e);

Task<Reply> list_files(Service& s, const json::Value& params);
Task<Reply> import_file(Service& s, const json::Value& params);
// "rename_file", "set_album", "delete_file", "trash_files", "restore_files"
// and "delete_files".
Task<Reply> edit_file(Service& s, std::string_view name, const json::Value& params);

Task<Reply> thumbnail(Service& s, const json::Value& params);
Task<Reply> file_len(Service& s, const json::Value& params);
Task<Reply> export_file(Service& s, const json::Value& params);
Task<Reply> list_trash(Service& s, const json::Value& params);
Task<Reply> empty_trash(Service& s, const json::Value& params);
Task<Reply> verify_bucket(Service& s, const json::Value& params);
Task<Reply> list_shares(Service& s, const json::Value& params);

}  // namespace tb::service::files
