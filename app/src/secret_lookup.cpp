#include "secret_lookup.hpp"

#include <libsecret/secret.h>

namespace tb::app {

bool secret_item_exists(const char* service, const char* account) {
    // qtkeychain's items carry "server" (the service) and "user" (the key);
    // the schema name is not matched.
    static const SecretSchema schema = {
        "org.qt.keychain",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GHashTable* attributes = secret_attributes_build(&schema, "user", account, "server", service, nullptr);
    GError* error = nullptr;
    // No SECRET_SEARCH_UNLOCK: locked items are listed, nothing prompts.
    GList* items = secret_service_search_sync(nullptr, &schema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (error) g_error_free(error);
    return found;
}

}  // namespace tb::app
