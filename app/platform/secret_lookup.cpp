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

KeyringState keyring_state() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        if (error) g_error_free(error);
        return KeyringState::none;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_object_unref(service);
    if (error) {
        g_error_free(error);
        if (collection) g_object_unref(collection);
        return KeyringState::none;
    }
    if (!collection) return KeyringState::no_default;
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    return locked ? KeyringState::locked : KeyringState::ready;
}

void forget_secret_service() { secret_service_disconnect(); }

std::optional<std::string> secret_item_text(const char* service) {
    static const SecretSchema schema = {
        "org.qt.keychain",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GHashTable* attributes = secret_attributes_build(&schema, "server", service, nullptr);
    GError* error = nullptr;
    // Secrets load only for unlocked items; without SECRET_SEARCH_UNLOCK a
    // locked one stays locked and nothing prompts.
    GList* items = secret_service_search_sync(nullptr, &schema, attributes,
                                              SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
                                              &error);
    g_hash_table_unref(attributes);
    if (error) g_error_free(error);
    std::optional<std::string> text;
    for (GList* at = items; at && !text; at = at->next) {
        auto* item = SECRET_ITEM(at->data);
        if (secret_item_get_locked(item)) continue;
        SecretValue* value = secret_item_get_secret(item);
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (bytes) text = std::string(bytes, length);
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return text;
}

}  // namespace tb::app
