/*
 * Checks how a command name is matched to a handler and how differently shaped functions are
 * turned into handlers. The table tests ask route() for the label of the chosen handler and run
 * nothing. The DispatchCall tests use a real service over a temporary directory: one sends names
 * through dispatch() to see how unknown ones are refused, and the other calls the op<> adapters
 * directly with small sample operations. Renaming a handler or moving a command to another one
 * therefore means changing the rows here too.
 */
#include "dispatch.hpp"

#include <gtest/gtest.h>

#include <set>

#include "service.hpp"
#include "testing.hpp"
#include "checked.hpp"

using tb::testing::error_in;

namespace tb::service {
namespace {

// route() returns null for a name that nothing takes. The word "unknown" for that case belongs to
// this helper, so expected values in the tables can be compared as plain strings. It is not the
// message a caller of dispatch() receives.
std::string answered_by(std::string_view name) {
    const Route* r = route(name);
    return r ? std::string(r->answered_by) : "unknown";
}

// The whole vocabulary and the handler each name reaches.
TEST(Dispatch, EveryNameReachesItsHandler) {
    // The handler is compared as text with the route's own label, so it must be spelled exactly as
    // the routing table has it.
    struct Case {
        const char* name;
        const char* handler;
    };
    // Rows marked "arm" share that one label instead of naming a Service method. Names that look
    // alike can part ways: "passkey_remove" is an "arm" row while "passkey_add" has its own
    // method, and "login_device_start" goes to desktop_call while "login_dev" goes to login_dev.
    // Don't infer a handler from the first word of a name; look up its row.
    const Case vocabulary[] = {
        {"me", "arm"},
        {"logout", "arm"},
        {"delete_account", "arm"},
        {"approve_sign_in", "arm"},
        {"passkey_remove", "arm"},
        {"sync", "arm"},
        {"list_buckets", "arm"},
        {"thumbnail", "arm"},
        {"file_len", "arm"},
        {"export_file", "arm"},
        {"list_trash", "arm"},
        {"empty_trash", "arm"},
        {"verify_bucket", "arm"},
        {"list_shares", "arm"},
        {"inbox", "arm"},
        {"inbox_accept", "arm"},
        {"status", "arm"},
        {"unlock", "arm"},
        {"lock", "arm"},
        {"reset", "arm"},
        {"identity", "arm"},
        {"recovery_code_check", "arm"},
        {"create_vault", "Service::create_vault"},
        {"open_with_passkey", "Service::open_with_passkey"},
        {"open_with_recovery_code", "Service::open_with_recovery_code"},
        {"recovery_code_new", "Service::recovery_code_new"},
        {"login_web_start", "Service::login_web_start"},
        {"login_web_complete", "Service::login_web_complete"},
        {"login_dev", "Service::login_dev"},
        {"login_proxy", "Service::login_proxy"},
        {"login_kept", "Service::login_kept"},
        {"login_resume", "Service::login_resume"},
        {"account_keys", "Service::account_keys"},
        {"passkey_add", "Service::passkey_add"},
        {"passgen", "Service::tools_call"},
        {"password_strength", "Service::tools_call"},
        {"password_pwned", "Service::tools_call"},
        {"qr_matrix", "Service::tools_call"},
        {"totp_parse", "Service::tools_call"},
        {"secrets_sync", "Service::secrets_call"},
        {"secrets_vaults", "Service::secrets_call"},
        {"secrets_items", "Service::secrets_call"},
        {"secrets_item", "Service::secrets_call"},
        {"secrets_vault_create", "Service::secrets_call"},
        {"secrets_vault_rename", "Service::secrets_call"},
        {"secrets_vault_delete", "Service::secrets_call"},
        {"secrets_rotate_key", "Service::secrets_call"},
        {"secrets_set", "Service::secrets_call"},
        {"secrets_delete", "Service::secrets_call"},
        {"secrets_vault_add", "Service::secrets_call"},
        {"secrets_move", "Service::secrets_call"},
        {"secrets_duplicate", "Service::secrets_call"},
        {"secrets_item_vaults", "Service::secrets_call"},
        {"secrets_duplicates_of", "Service::secrets_call"},
        {"secrets_duplicates", "Service::secrets_call"},
        {"secrets_merge", "Service::secrets_call"},
        {"secrets_tokens", "Service::secrets_call"},
        {"secrets_token_create", "Service::secrets_call"},
        {"secrets_token_revoke", "Service::secrets_call"},
        {"secrets_webhooks", "Service::secrets_call"},
        {"secrets_webhook_create", "Service::secrets_call"},
        {"secrets_webhook_delete", "Service::secrets_call"},
        {"secrets_webhook_test", "Service::secrets_call"},
        {"secrets_log", "Service::secrets_call"},
        {"secrets_totp", "Service::secrets_call"},
        {"secrets_totp_all", "Service::secrets_call"},
        {"secrets_audit", "Service::secrets_call"},
        {"secrets_breach_watch", "Service::secrets_call"},
        {"secrets_breach_watch_run", "Service::secrets_call"},
        {"secrets_breach_watch_seen", "Service::secrets_call"},
        {"secrets_item_history", "Service::secrets_call"},
        {"secrets_restore_version", "Service::secrets_call"},
        {"secrets_trash", "Service::secrets_call"},
        {"secrets_trash_restore", "Service::secrets_call"},
        {"secrets_trash_purge", "Service::secrets_call"},
        {"devtools_import_preview", "Service::devtools_call"},
        {"devtools_import", "Service::devtools_call"},
        {"devtools_export", "Service::devtools_call"},
        {"devtools_export_summary", "Service::devtools_call"},
        {"devtools_due", "Service::devtools_call"},
        {"devtools_set_rotation", "Service::devtools_call"},
        {"devtools_diff", "Service::devtools_call"},
        {"devtools_targets", "Service::devtools_call"},
        {"devtools_target_set", "Service::devtools_call"},
        {"devtools_target_remove", "Service::devtools_call"},
        {"devtools_push", "Service::devtools_call"},
        {"devtools_ssh_keys", "Service::devtools_call"},
        {"devtools_ssh_generate", "Service::devtools_call"},
        {"list_files", "Service::list_files"},
        {"import_file", "Service::import_file"},
        {"share_lookup", "Service::share_lookup"},
        {"create_bucket", "Service::create_bucket"},
        {"remove_bucket", "Service::remove_bucket"},
        {"import_archive", "Service::import_archive"},
        {"migrate_bucket", "Service::migrate_bucket"},
        {"share_snapshot", "Service::share_snapshot"},
        {"share", "Service::share"},
        {"unshare", "Service::unshare"},
        {"rename_file", "Service::edit_file"},
        {"set_album", "Service::edit_file"},
        {"delete_file", "Service::edit_file"},
        {"trash_files", "Service::edit_file"},
        {"restore_files", "Service::edit_file"},
        {"delete_files", "Service::edit_file"},
        {"team_list", "Service::team_call"},
        {"team_workspaces", "Service::team_call"},
        {"team_create", "Service::team_call"},
        {"team_switch", "Service::team_call"},
        {"team_delete", "Service::team_call"},
        {"team_rename", "Service::team_call"},
        {"team_invite", "Service::team_call"},
        {"team_cancel_invite", "Service::team_call"},
        {"team_accept", "Service::team_call"},
        {"team_decline", "Service::team_call"},
        {"team_pending", "Service::team_call"},
        {"team_confirm", "Service::team_call"},
        {"team_confirm_owner", "Service::team_call"},
        {"team_role", "Service::team_call"},
        {"team_remove", "Service::team_call"},
        {"team_leave", "Service::team_call"},
        {"team_create_project", "Service::team_call"},
        {"team_move_project", "Service::team_call"},
        {"team_log", "Service::team_call"},
        {"link_create", "Service::team_call"},
        {"link_create_file", "Service::team_call"},
        {"link_list", "Service::team_call"},
        {"link_revoke", "Service::team_call"},
        {"link_start", "Service::link_call"},
        {"link_receive", "Service::link_call"},
        {"link_ask", "Service::link_call"},
        {"link_cancel", "Service::link_call"},
        {"link_requests", "Service::link_requests"},
        {"link_requests_wait", "Service::link_requests_wait"},
        {"link_request_answer", "Service::link_request_answer"},
        {"approve_link", "Service::approve_link"},
        {"setup_offer_start", "Service::setup_call"},
        {"setup_offer_wait", "Service::setup_call"},
        {"setup_offer_answer", "Service::setup_call"},
        {"setup_offer_cancel", "Service::setup_call"},
        {"setup_join", "Service::setup_call"},
        {"setup_join_wait", "Service::setup_call"},
        {"setup_join_cancel", "Service::setup_call"},
        {"emergency_list", "Service::emergency_call"},
        {"emergency_add", "Service::emergency_call"},
        {"emergency_request", "Service::emergency_call"},
        {"emergency_approve", "Service::emergency_call"},
        {"emergency_reject", "Service::emergency_call"},
        {"emergency_remove", "Service::emergency_call"},
        {"emergency_open", "Service::emergency_call"},
        {"emergency_files", "Service::emergency_call"},
        {"emergency_thumbnail", "Service::emergency_call"},
        {"emergency_file_data", "Service::emergency_call"},
        {"emergency_file_export", "Service::emergency_call"},
        {"agent_requests", "Service::agent_call"},
        {"agent_requests_wait", "Service::agent_call"},
        {"agent_request_claim", "Service::agent_call"},
        {"agent_request_check_number", "Service::agent_call"},
        {"agent_request_approve", "Service::agent_call"},
        {"agent_request_deny", "Service::agent_call"},
        {"agent_request_revoke", "Service::agent_call"},
        {"agent_address", "Service::agent_call"},
        {"agent_address_rotate", "Service::agent_call"},
        {"push_register", "Service::push_call"},
        {"push_unregister", "Service::push_call"},
        {"browser_host", "Service::browser_call"},
        {"browser_status", "Service::browser_call"},
        {"account_forget", "Service::browser_call"},
        {"account_device_start", "Service::browser_call"},
        {"account_device_poll", "Service::browser_call"},
        {"autofill_snapshot", "Service::autofill_call"},
        {"autofill_snapshot_digest", "Service::autofill_call"},
        {"autofill_apply", "Service::autofill_call"},
        {"autofill_passkeys", "Service::autofill_call"},
        {"autofill_delete_passkey", "Service::autofill_call"},
        {"autofill_summary", "Service::autofill_call"},
        {"desktop_next_event", "Service::desktop_call"},
        {"desktop_answer", "Service::desktop_call"},
        {"desktop_unlock_refused", "Service::desktop_call"},
        {"desktop_protector", "Service::desktop_call"},
        {"desktop_protect", "Service::desktop_call"},
        {"desktop_unlock", "Service::desktop_call"},
        {"desktop_remove_protector", "Service::desktop_call"},
        {"desktop_forget_grants", "Service::desktop_call"},
        {"desktop_bridge_start", "Service::desktop_call"},
        {"desktop_bridge_stop", "Service::desktop_call"},
        {"desktop_bridge_status", "Service::desktop_call"},
        {"desktop_browser_register", "Service::desktop_call"},
        {"desktop_browser_unregister", "Service::desktop_call"},
        {"desktop_agent_start", "Service::desktop_call"},
        {"desktop_agent_stop", "Service::desktop_call"},
        {"desktop_agent_status", "Service::desktop_call"},
        {"desktop_cli_start", "Service::desktop_call"},
        {"desktop_cli_stop", "Service::desktop_call"},
        {"desktop_cli_status", "Service::desktop_call"},
        {"desktop_cli_revoke", "Service::desktop_call"},
        {"desktop_search", "Service::desktop_call"},
        {"desktop_reveal", "Service::desktop_call"},
        {"desktop_activity", "Service::desktop_call"},
        {"login_device_start", "Service::desktop_call"},
        {"login_device_poll", "Service::desktop_call"},
        {"login_device_cancel", "Service::desktop_call"},
        {"qr_decode", "Service::desktop_call"},
        {"hwkey_status", "Service::hwkey_call"},
        {"hwkey_list", "Service::hwkey_call"},
        {"hwkey_create", "Service::hwkey_call"},
        {"hwkey_rename", "Service::hwkey_call"},
        {"hwkey_delete", "Service::hwkey_call"},
        {"hwkey_test", "Service::hwkey_call"},
    };
    // Collects the names so that a repeated row shows up. The handler comparison alone would pass
    // for both copies, but the set takes a name once, so the count would fall short of the number
    // of rows.
    std::set<std::string> names;
    for (const auto& c : vocabulary) {
        names.insert(c.name);
        // Prints the command name on a mismatch and goes on to the next row, so one run shows all
        // the rows that disagree.
        EXPECT_EQ(answered_by(c.name), c.handler) << c.name;
    }
    // Counts distinct names, not rows. If one of the rows were overwritten with a copy of another,
    // the table would have the same length but the set would hold 207. A command added to the
    // table needs this number raised by one, and a removed one needs it lowered.
    EXPECT_EQ(names.size(), 208u);
}

// Sets exact names against family prefixes that would also fit. "link_start" reaches link_call
// through its own entry, while "link_whatever" has none and falls to team_call through the "link_"
// prefix.
TEST(Dispatch, ExactNamesBeatPrefixesAndPrefixesKeepTheirOrder) {
    struct Case {
        const char* name;
        const char* handler;
    };
    // Some beginnings are shared by several commands without being a family: "qr_", "push_" and
    // "account_other" find nothing, although "qr_matrix", "push_register" and "account_keys" do.
    // An exact entry must not act as a prefix either, so "login_devx" is unknown despite
    // "login_dev", and so is "push_registered" despite "push_register". A family prefix includes
    // its underscore, which is why "secrets" fails and "secrets_" matches.
    const Case cases[] = {
        // near names
        {"link_start", "Service::link_call"},
        {"link_create", "Service::team_call"},
        {"link_requests", "Service::link_requests"},
        {"link_whatever", "Service::team_call"},
        {"qr_matrix", "Service::tools_call"},
        {"qr_decode", "Service::desktop_call"},
        {"qr_", "unknown"},
        {"qr_encode", "unknown"},
        {"account_keys", "Service::account_keys"},
        {"account_forget", "Service::browser_call"},
        {"account_device_start", "Service::browser_call"},
        {"account_other", "unknown"},
        {"push_register", "Service::push_call"},
        {"push_", "unknown"},
        {"push_registered", "unknown"},
        {"login_device_poll", "Service::desktop_call"},
        {"login_dev", "Service::login_dev"},
        {"login_devx", "unknown"},
        // bare family prefixes reach their family
        {"secrets_", "Service::secrets_call"},
        {"team_", "Service::team_call"},
        {"hwkey_", "Service::hwkey_call"},
        {"setup_", "Service::setup_call"},
        // byte-for-byte comparison
        {"Status", "unknown"},
        {"status ", "unknown"},
        {" status", "unknown"},
        {"", "unknown"},
        {"secrets", "unknown"},
        {"SECRETS_items", "unknown"},
    };
    // The quotes in the failure message make the empty name and names with a blank at either end,
    // such as "status " and " status", visible.
    for (const auto& c : cases) EXPECT_EQ(answered_by(c.name), c.handler) << '"' << c.name << '"';
}

// Gives each test a service in a directory of its own. No vault is created here, so what these
// tests see is the answer of a service that has not been set up.
class DispatchCall : public ::testing::Test {
protected:
    // Must stay above svc. Members are built in the order they are declared, and svc needs the
    // path; they are destroyed in reverse, so the service is gone before the directory object is.
    testing::TempDir dir;
    std::unique_ptr<Service> svc = Service::create(dir.path()).value();
};

TEST_F(DispatchCall, UnbuiltAndUnknownNamesAnswerUnknownMethod) {
    // These names fail in two different places. "secrets_", "team_", "hwkey_nope" and "link_" do
    // find a route by prefix, and the family handler has to refuse them. "nope" and the empty name
    // find no route at all. Both ways must end in the same answer, so a caller can't tell them
    // apart.
    for (std::string name : {"secrets_", "team_", "hwkey_nope", "link_", "nope", ""}) {
        // The parameters are null and there is no vault, so an unknown name has to be refused as
        // such before the lack of either is reported.
        auto r = block_here(svc->dispatch(name, nullptr));
        ASSERT_FALSE(r) << name;
        // The name is repeated exactly as it was sent. For the empty name the message is therefore
        // "unknown method " with the blank still at its end.
        EXPECT_EQ(r.error().chained(), "unknown method " + name);
        // Unknown methods carry the general code "error" and not one of their own, so a caller
        // that wants to recognise them has only the text to go by.
        EXPECT_EQ(r.error().code(), "error");
    }
}

}  // namespace
}  // namespace tb::service

namespace tb::service {
namespace {

// The first of four sample operations, which differ in the parameters they take and in whether
// they return a Reply at once or a Task. This one returns the name and the parameters as a
// two-element array, so the test can see that both arrived and in which order.
Reply by_name(Service&, std::string_view name, const json::Value& params) { return json::Value{name, params}; }
Reply by_params(Service&, const json::Value& params) { return params; }
// Takes neither name nor parameters, so the adapter has to drop both. It is a coroutine, and its
// reply exists only once the task has been run.
Task<Reply> later(Service&) { co_return json::Value("later"); }
// Fails from inside a coroutine with a code of its own, which shows whether the adapter hands an
// error on whole.
Task<Reply> refuses(Service&, const json::Value&) { co_return std::unexpected(coded("role_needed", "admins only")); }

// Each op<> is called in the same way, with service, name and parameters, whatever the wrapped
// function accepts. An operation with a new combination of parameters and return type should get a
// sample and a line here.
TEST_F(DispatchCall, OperationsOfEveryShapeBecomeHandlers) {
    // Kept in a named variable because a coroutine with a reference parameter stores the reference
    // and not a copy. The value has to outlive the task that block_here runs.
    auto params = json::parse(R"({"a":1})").value();
    // With the name "x" and the parameters {"a":1}, the answer is ["x",{"a":1}]. Swapped arguments
    // would give a different array.
    EXPECT_EQ(block_here(op<by_name>(*svc, "x", params)).value(), json::parse(R"(["x",{"a":1}])").value());
    EXPECT_EQ(block_here(op<by_params>(*svc, "x", params)).value(), params);
    EXPECT_EQ(block_here(op<later>(*svc, "x", params)).value(), "later");
    // The operation's own code has to come through. If the adapter wrapped the failure in a new
    // error, the code could turn into the general "error" and callers could no longer tell a
    // missing role from other failures.
    EXPECT_EQ(error_in(block_here(op<refuses>(*svc, "x", params))).code(), "role_needed");
}

}  // namespace
}  // namespace tb::service
