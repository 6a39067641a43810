// One table from command name to handler. A name is compared byte for byte:
// exact names win over every prefix rule, and the prefix rules are tried in
// the order written. A prefix match is final: the family answers the whole
// name, "unknown method …" when it has no such command.
//
// How a command family is built: its commands are free functions taking the
// service first, in the family's own file pair and namespace
// (secrets_api.{hpp,cpp}, namespace secrets_api), either one function per
// command or one `Task<Reply> x_call(Service&, std::string_view name, const
// json::Value& params)` that matches the name again. The family's header
// declares only those functions; `Service` (service.hpp) keeps state and the
// helpers every family shares and declares no command. A family reaches
// another family only through that family's header. Each command gets its
// row below through op<>, which adapts any of the shapes in dispatch.hpp.
// The middle column names the handler as the vocabulary does.
#include "dispatch.hpp"

#include <fmt/format.h>

#include "agent_api.hpp"
#include "autofill_api.hpp"
#include "browser_api.hpp"
#include "bucket_moves.hpp"
#include "buckets.hpp"
#include "desktop_api.hpp"
#include "devtools_api.hpp"
#include "emergency_api.hpp"
#include "extras_api.hpp"
#include "files.hpp"
#include "hwkey_api.hpp"
#include "lifecycle.hpp"
#include "link_api.hpp"
#include "link_requests.hpp"
#include "secrets_api.hpp"
#include "service.hpp"
#include "setup_api.hpp"
#include "sharing.hpp"
#include "signin.hpp"
#include "snapshots.hpp"
#include "team_api.hpp"

namespace tb::service {
namespace {

// What answers a command whose handler is not built yet. A handler that
// lands takes its place in the tables below.
Task<Reply> pending(Service&, std::string_view name, const json::Value&) { co_return std::unexpected(unknown_method(name)); }

struct Exact {
    std::string_view name;
    Route route;
};

// clang-format off
const Exact exact[] = {
    // account, sync and bucket commands answered by the dispatch itself
    {"me",              {"arm", op<signin::me>}},
    {"logout",          {"arm", op<signin::logout>}},
    {"delete_account",  {"arm", op<signin::delete_account>}},
    {"approve_sign_in", {"arm", op<signin::approve_sign_in>}},
    {"passkey_remove",  {"arm", op<signin::passkey_remove>}},
    {"sync",            {"arm", op<signin::sync>}},
    {"list_buckets",  {"arm", op<buckets::list_buckets>}},
    {"thumbnail",     {"arm", op<files::thumbnail>}},
    {"file_len",      {"arm", op<files::file_len>}},
    {"export_file",   {"arm", op<files::export_file>}},
    {"list_trash",    {"arm", op<files::list_trash>}},
    {"empty_trash",   {"arm", op<files::empty_trash>}},
    {"verify_bucket", {"arm", op<files::verify_bucket>}},
    {"list_shares",   {"arm", op<files::list_shares>}},
    {"inbox",           {"arm", op<sharing::inbox_list>}},
    {"inbox_accept",    {"arm", op<sharing::inbox_accept>}},
    // vault life cycle
    {"status",                  {"arm", op<lifecycle::status>}},
    {"unlock",                  {"arm", op<lifecycle::unlock>}},
    {"lock",                    {"arm", op<lifecycle::lock>}},
    {"reset",                   {"arm", op<lifecycle::reset>}},
    {"identity",                {"arm", op<lifecycle::identity>}},
    {"recovery_code_check",     {"arm", op<lifecycle::recovery_code_check>}},
    {"create_vault",            {"Service::create_vault", op<lifecycle::create_vault>}},
    {"open_with_passkey",       {"Service::open_with_passkey", op<lifecycle::open_with_passkey>}},
    {"open_with_recovery_code", {"Service::open_with_recovery_code", op<lifecycle::open_with_recovery_code>}},
    {"recovery_code_new",       {"Service::recovery_code_new", op<lifecycle::recovery_code_new>}},
    // sign-in and account keys
    {"login_web_start",    {"Service::login_web_start", op<signin::login_web_start>}},
    {"login_web_complete", {"Service::login_web_complete", op<signin::login_web_complete>}},
    {"login_dev",          {"Service::login_dev", op<signin::login_dev>}},
    {"login_proxy",        {"Service::login_proxy", op<signin::login_proxy>}},
    {"login_kept",         {"Service::login_kept", op<signin::login_kept>}},
    {"login_resume",       {"Service::login_resume", op<signin::login_resume>}},
    {"account_keys",       {"Service::account_keys", op<signin::account_keys>}},
    {"passkey_add",        {"Service::passkey_add", op<signin::passkey_add>}},
    // tools
    {"passgen",           {"Service::tools_call", op<extras_api::tools_call>}},
    {"password_strength", {"Service::tools_call", op<extras_api::tools_call>}},
    {"password_pwned",    {"Service::tools_call", op<extras_api::tools_call>}},
    {"qr_matrix",         {"Service::tools_call", op<extras_api::tools_call>}},
    {"totp_parse",        {"Service::tools_call", op<extras_api::tools_call>}},
    // buckets and files
    {"list_files",     {"Service::list_files", op<files::list_files>}},
    {"import_file",    {"Service::import_file", op<files::import_file>}},
    {"share_lookup",   {"Service::share_lookup", op<sharing::share_lookup>}},
    {"create_bucket",  {"Service::create_bucket", op<buckets::create_bucket>}},
    {"remove_bucket",  {"Service::remove_bucket", op<bucket_moves::remove_bucket>}},
    {"import_archive", {"Service::import_archive", op<snapshots::import_archive>}},
    {"migrate_bucket", {"Service::migrate_bucket", op<bucket_moves::migrate_bucket>}},
    {"share_snapshot", {"Service::share_snapshot", op<snapshots::share_snapshot>}},
    {"share",          {"Service::share", op<sharing::share>}},
    {"unshare",        {"Service::unshare", op<sharing::unshare>}},
    {"rename_file",    {"Service::edit_file", op<files::edit_file>}},
    {"set_album",      {"Service::edit_file", op<files::edit_file>}},
    {"delete_file",    {"Service::edit_file", op<files::edit_file>}},
    {"trash_files",    {"Service::edit_file", op<files::edit_file>}},
    {"restore_files",  {"Service::edit_file", op<files::edit_file>}},
    {"delete_files",   {"Service::edit_file", op<files::edit_file>}},
    // device linking: these beat the "link_" prefix of share links below
    {"link_start",          {"Service::link_call", op<link::link_call>}},
    {"link_receive",        {"Service::link_call", op<link::link_call>}},
    {"link_ask",            {"Service::link_call", op<link::link_call>}},
    {"link_cancel",         {"Service::link_call", op<link::link_call>}},
    {"link_requests",       {"Service::link_requests", op<link::link_requests>}},
    {"link_requests_wait",  {"Service::link_requests_wait", op<link::link_requests_wait>}},
    {"link_request_answer", {"Service::link_request_answer", op<link::link_request_answer>}},
    {"approve_link",        {"Service::approve_link", op<link::approve_link>}},
};

struct Rule {
    enum { prefix, name } match;
    std::string_view text;
    Route route;
    bool matches(std::string_view n) const { return match == prefix ? n.starts_with(text) : n == text; }
};

const Rule rules[] = {
    {Rule::prefix, "setup_",               {"Service::setup_call", op<setup::setup_call>}},
    {Rule::name,   "browser_host",         {"Service::browser_call", op<browser_api::browser_call>}},
    {Rule::name,   "browser_status",       {"Service::browser_call", op<browser_api::browser_call>}},
    {Rule::name,   "account_forget",       {"Service::browser_call", op<browser_api::browser_call>}},
    {Rule::name,   "account_device_start", {"Service::browser_call", op<browser_api::browser_call>}},
    {Rule::name,   "account_device_poll",  {"Service::browser_call", op<browser_api::browser_call>}},
    // secrets_call hands what it does not serve to secrets_extra
    {Rule::prefix, "secrets_",             {"Service::secrets_call", op<secrets_api::secrets_call>}},
    {Rule::prefix, "autofill_",            {"Service::autofill_call", op<autofill_api::autofill_call>}},
    {Rule::prefix, "team_",                {"Service::team_call", op<team_api::team_call>}},
    {Rule::prefix, "link_",                {"Service::team_call", op<team_api::team_call>}},
    {Rule::prefix, "emergency_",           {"Service::emergency_call", op<emergency_api::emergency_call>}},
    {Rule::prefix, "agent_",               {"Service::agent_call", op<agent_api::agent_call>}},
    {Rule::name,   "push_register",        {"Service::push_call", op<agent_api::push_call>}},
    {Rule::name,   "push_unregister",      {"Service::push_call", op<agent_api::push_call>}},
    {Rule::prefix, "devtools_",            {"Service::devtools_call", op<devtools_api::devtools_call>}},
    {Rule::prefix, "desktop_",             {"Service::desktop_call", op<desktop_api::desktop_call>}},
    {Rule::prefix, "login_device_",        {"Service::desktop_call", op<desktop_api::desktop_call>}},
    {Rule::name,   "qr_decode",            {"Service::desktop_call", op<desktop_api::desktop_call>}},
    {Rule::prefix, "hwkey_",               {"Service::hwkey_call", op<hwkey_api::hwkey_call>}},
};
// clang-format on

}  // namespace

Failure unknown_method(std::string_view name) { return Failure::plain(fmt::format("unknown method {}", name)); }

const Route* route(std::string_view name) {
    for (const auto& e : exact)
        if (e.name == name) return &e.route;
    for (const auto& r : rules)
        if (r.matches(name)) return &r.route;
    return nullptr;
}

Task<Reply> Service::dispatch(std::string_view name, const json::Value& params) {
    const Route* r = route(name);
    if (!r) co_return std::unexpected(unknown_method(name));
    co_return co_await r->run(*this, name, params);
}

}  // namespace tb::service
