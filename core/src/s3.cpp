/*
 * Carries out object storage operations over HTTP. An operation builds an S3Op, sign has the
 * presigner turn it into a request, and send adds headers, body and a deadline and passes it to
 * the HTTP client. exchange chains the two with check, which turns a status outside 2xx into an
 * error; list and multipart_abort call sign and send themselves. The free functions parse the
 * answers. No upload state is kept here: the caller carries the id from multipart_start through
 * multipart_part to multipart_complete or multipart_abort.
 */
#include "s3.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>
#include <pugixml.hpp>

#include "url.hpp"

namespace tb::store {

namespace {

// Used for the error text in check, which returns 2xx answers before it gets here, so those have
// no entry. The views point at string literals and stay valid.
std::string_view reason(std::uint16_t status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 507: return "Insufficient Storage";
        case 511: return "Network Authentication Required";
        default: return "<unknown status code>";
    }
}

// Names are compared exactly, case included, and the callers here pass lower case. The first match
// wins; the pointer lives as long as `r`, and null means there is no such header.
const std::string* header(const api::HttpResponse& r, std::string_view name) {
    for (const auto& h : r.headers)
        if (h.name == name) return &h.value;
    return nullptr;
}

// Visible ASCII, blanks and tabs: what a header value may hold as text.
bool header_text(std::string_view v) {
    // Bytes above 127 fail either way: negative where char is signed, greater than '~' where it is
    // not.
    return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

std::string_view trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

// The whole text must be a number that fits 64 bits. One leading plus is allowed: "+12" gives 12,
// while "12x", "+" and "++1" give nothing.
std::optional<std::uint64_t> decimal(std::string_view v) {
    if (v.starts_with('+')) v.remove_prefix(1);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars stops at the first non-digit without an error, so the end pointer has to be
    // compared to catch trailing text.
    if (v.empty() || ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return n;
}

Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// "bytes A-B/T" or "bytes A-B/*": the first byte, and the total when known.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> content_range(std::string_view v) {
    v = trimmed(v);
    if (!v.starts_with("bytes ")) return std::nullopt;
    v.remove_prefix(6);
    auto dash = v.find('-');
    auto slash = v.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    auto first = decimal(v.substr(0, dash));
    // decimal lets a plus through, so it is refused here for the first byte.
    if (!first || v.substr(0, dash).starts_with('+')) return std::nullopt;
    auto total_text = v.substr(slash + 1);
    if (total_text == "*") return std::pair{*first, std::optional<std::uint64_t>{}};
    auto total = decimal(total_text);
    if (!total) return std::nullopt;
    return std::pair{*first, std::optional<std::uint64_t>{*total}};
}

}  // namespace

// Cuts the wanted bytes out of an answer whose status check has already accepted. Fewer than
// `length` bytes come back only where the object ends.
Result<Bytes> range_answer(const api::HttpResponse& r, std::string_view key, std::uint64_t offset, std::uint64_t length) {
    const std::string& body = r.body;
    // Without a 206 the body is taken as the whole object and sliced here: with 25 bytes, offset
    // 10 and length 20, n is 15. An offset at or past the end gives no bytes, and testing it first
    // keeps the subtraction from wrapping.
    if (r.status != 206) {
        if (offset >= body.size()) return Bytes{};
        auto n = std::min<std::uint64_t>(length, body.size() - offset);
        return Bytes(body.begin() + static_cast<std::ptrdiff_t>(offset),
                     body.begin() + static_cast<std::ptrdiff_t>(offset + n));
    }
    const std::string* cr = header(r, "content-range");
    auto range = cr ? content_range(*cr) : std::nullopt;
    // A 206 must say where it starts. Without this test, bytes from another place in the object
    // would be returned as if they were the wanted ones.
    if (!range || range->first != offset)
        return fail(Error::Kind::Storage, fmt::format("{}: the range answer does not start at byte {}", key, offset));
    auto n = std::min<std::uint64_t>(length, body.size());
    // A short body is accepted only if the stated total shows that the object ends there: offset
    // 90 with 10 bytes of a total of 100 passes for any longer length. With a total of "*" the end
    // is not proven, so a short body is an error.
    bool at_end = range->second && offset + n >= *range->second;
    if (n < length && !at_end) return fail(Error::Kind::Storage, fmt::format("{}: the range answer is short", key));
    return Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
}

namespace {

// A key that does not start with the prefix is returned unchanged.
std::string strip(std::string key, const std::string& prefix) {
    if (!prefix.empty() && key.starts_with(prefix)) key.erase(0, prefix.size());
    return key;
}

}  // namespace

// Reads one page of a listing. A missing child gives a null node with empty text in pugixml, so
// absent elements need no test of their own.
Result<ListPage> parse_list_page(const std::string& text, const std::string& strip_prefix) {
    pugi::xml_document doc;
    auto parsed = doc.load_buffer(text.data(), text.size());
    if (!parsed) return fail(Error::Kind::Storage, fmt::format("list parse: {}", parsed.description()));
    auto root = doc.child("ListBucketResult");
    if (!root) return fail(Error::Kind::Storage, "list parse: no ListBucketResult element");
    bool url_keys = std::string_view(root.child("EncodingType").text().get()) == "url";
    ListPage page;
    for (auto c = root.child("Contents"); c; c = c.next_sibling("Contents")) {
        std::string key = c.child("Key").text().get();
        // Decoding comes before strip, since the prefix is compared in plain form and would not
        // match an encoded key.
        if (url_keys) key = url::percent_decode(key);
        auto size = decimal(c.child("Size").text().get());
        // An entry with a missing or malformed size is kept, with size 0.
        page.entries.push_back({strip(std::move(key), strip_prefix), size.value_or(0)});
    }
    // An empty token counts as none, so list ends instead of asking for a page with an empty
    // token.
    if (auto next = root.child("NextContinuationToken"); next && *next.text().get()) page.next = next.text().get();
    return page;
}

// Takes the id from the parsed XML, and searches the raw text only when the parser rejects it. A
// well-formed document without the element gives nothing. An empty id counts as missing in both
// cases.
std::optional<std::string> upload_id_of(const std::string& text) {
    pugi::xml_document doc;
    if (doc.load_buffer(text.data(), text.size())) {
        if (auto id = doc.child("InitiateMultipartUploadResult").child("UploadId"); id && *id.text().get())
            return std::string(id.text().get());
    } else {
        auto open = text.find("<UploadId>");
        if (open != std::string::npos) {
            // 10 is the length of "<UploadId>". In "<UploadId>abc</UploadId>" start is 10 and
            // close is 13, which gives "abc".
            auto start = open + 10;
            auto close = text.find("</UploadId>", start);
            if (close != std::string::npos && close > start) return text.substr(start, close - start);
        }
    }
    return std::nullopt;
}

namespace {

// Ends the process on failure, because S3Store::make returns a plain pointer and has no way to
// report an error.
std::shared_ptr<api::HttpClient> store_client() {
    if (auto c = api::HttpClient::make(store_settings())) return *c;
    std::fputs("tambrel: could not make an HTTP client\n", stderr);
    std::abort();
}

}  // namespace

// Holds the limits shared by all requests of a client. The limit on a whole exchange depends on
// its size, so send sets it on each request.
api::HttpSettings store_settings() {
    using namespace std::chrono_literals;
    return {.connect_timeout = 10s, .stall = api::HttpSettings::Stall{store_floor_rate, 15s}};
}

// One minute plus the time `bytes` take at store_deadline_rate bytes per second, in milliseconds.
// The cap at 2^40 keeps the multiplication by 1000 far below the 64-bit limit, whatever size is
// passed.
std::chrono::milliseconds store_deadline(std::uint64_t bytes) {
    using namespace std::chrono_literals;
    constexpr std::uint64_t most = std::uint64_t{1} << 40;
    return 60s + std::chrono::milliseconds(std::min(bytes, most) * 1000 / store_deadline_rate);
}

// Passes a 2xx answer through untouched and makes an error of the rest, redirects included. A 404
// gets its own kind because head and del treat it as a normal outcome.
Result<api::HttpResponse> check(api::HttpResponse response, std::string_view what) {
    auto s = response.status;
    if (s >= 200 && s <= 299) return response;
    if (s == 403) return fail(Error::Kind::Permission, fmt::format("{}: access denied by storage", what));
    if (s == 404) return fail(Error::Kind::NotFound, std::string(what));
    // The first 300 characters, not cutting a UTF-8 sequence.
    std::string body = response.body;
    std::size_t chars = 0, i = 0;
    while (i < body.size() && chars < 300) {
        // Each round takes one byte and the continuation bytes (10xxxxxx) after it, so a two-byte
        // letter counts as one character and `i` always stops on a boundary.
        ++i;
        while (i < body.size() && (static_cast<unsigned char>(body[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    body.resize(i);
    return fail(Error::Kind::Storage, fmt::format("{}: HTTP {} {}: {}", what, s, reason(s), body));
}

std::shared_ptr<S3Store> S3Store::make(std::shared_ptr<const Presigner> presigner) {
    return std::make_shared<S3Store>(std::move(presigner), store_client());
}

// The signer is made first, so a bad configuration is returned as an error before a client is
// created.
Result<std::shared_ptr<S3Store>> S3Store::direct(const S3Config& config) {
    auto signer = LocalSigner::make(config, LocalSigner::store_expiry);
    if (!signer) return std::unexpected(std::move(signer).error());
    return make(std::make_shared<LocalSigner>(std::move(*signer)));
}

// Signs a single operation through the presigner's batch call. Like the other member coroutines it
// uses `this` after suspending, so the store must outlive the task.
Task<Result<SignedRequest>> S3Store::sign(S3Op op) const {
    std::vector<S3Op> ops;
    ops.push_back(std::move(op));
    auto signed_ = co_await presigner_->presign(std::move(ops));
    if (!signed_) co_return std::unexpected(std::move(signed_).error());
    if (signed_->empty()) co_return fail(Error::Kind::Storage, "presigner returned nothing");
    co_return std::move(signed_->back());
}

// Sends a signed request and returns the answer whatever its status; judging it is left to check.
// An explicit `body` takes precedence over one supplied by the signer.
Task<Result<api::HttpResponse>> S3Store::send(SignedRequest request, std::optional<ByteRange> range,
                                              std::optional<Bytes> body) const {
    // `m` refers into `request` and must not be read once the method is moved out below; later
    // code uses r.method.
    const auto& m = request.method;
    if (m.empty() || !std::all_of(m.begin(), m.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        co_return fail(Error::Kind::Storage, "invalid HTTP method");
    api::HttpRequest r;
    r.method = std::move(request.method);
    r.url = std::move(request.url);
    // Sizes and ranges are of the stored bytes: no compressed answer.
    r.headers.push_back({"Accept-Encoding", "identity"});
    // Range ends are inclusive: offset 10 and length 5 ask for "bytes=10-14". A length of 0 has no
    // such form and sends no header, which would fetch the whole object.
    if (range && range->length > 0) {
        // A range reaching past the largest offset asks for the rest.
        std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - range->offset;
        r.headers.push_back({"Range", range->length - 1 > room
                                          ? fmt::format("bytes={}-", range->offset)
                                          : fmt::format("bytes={}-{}", range->offset, range->offset + range->length - 1)});
    }
    if (body) {
        r.headers.push_back({"Content-Length", std::to_string(body->size())});
        r.body.emplace(body->begin(), body->end());
    } else if (request.body) {
        r.body.emplace(*request.body);
    }
    // The bytes this exchange moves: what is sent and what is asked for, or
    // as much as the client keeps of an answer when the size is not known.
    std::uint64_t moved = r.body ? r.body->size() : 0;
    // A plain GET has no known size and gets the time for max_get_size. A HEAD moves no counted
    // bytes and gets the base minute.
    if (range && range->length > 0) moved += std::min<std::uint64_t>(range->length, max_get_size);
    else if (r.method == "GET") moved += max_get_size;
    r.timeout = store_deadline(moved);
    co_return co_await http_->send(std::move(r));
}

// Signs, sends and checks one operation; `what` names it in error messages. The range is not part
// of what is signed, since send adds it afterwards as a header.
Task<Result<api::HttpResponse>> S3Store::exchange(S3Op op, std::string what, std::optional<ByteRange> range,
                                                  std::optional<Bytes> body) const {
    auto request = co_await sign(std::move(op));
    if (!request) co_return std::unexpected(std::move(request).error());
    SignedRequest signed_request = std::move(*request);
    auto answer = co_await send(std::move(signed_request), range, std::move(body));
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return check(std::move(*answer), what);
}

Task<Result<Bytes>> S3Store::get(std::string key) {
    S3Op op = S3Op::Get{key};
    std::optional<Bytes> no_body;
    auto r = co_await exchange(std::move(op), key, std::nullopt, std::move(no_body));
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return to_bytes(r->body);
}

Task<Result<Bytes>> S3Store::get_range(std::string key, std::uint64_t offset, std::uint64_t length) {
    // Answered without a request: send would drop an empty range and fetch the whole object.
    if (length == 0) co_return Bytes{};
    S3Op op = S3Op::Get{key};
    std::optional<Bytes> no_body;
    auto r = co_await exchange(std::move(op), key, ByteRange{offset, length}, std::move(no_body));
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return range_answer(*r, key, offset, length);
}

// A missing object is an empty optional, not an error. A success without a readable content-length
// gives an empty optional too.
Task<Result<std::optional<std::uint64_t>>> S3Store::head(std::string key) {
    S3Op op = S3Op::Head{key};
    std::optional<Bytes> no_body;
    auto r = co_await exchange(std::move(op), key, std::nullopt, std::move(no_body));
    Result<std::optional<std::uint64_t>> out{std::nullopt};
    if (!r && !r.error().is(Error::Kind::NotFound)) out = std::unexpected(std::move(r).error());
    if (r) {
        const std::string* len = header(*r, "content-length");
        if (len && header_text(*len)) out = decimal(trimmed(*len));
    }
    co_return out;
}

Task<Result<void>> S3Store::put(std::string key, Bytes bytes) {
    // Taken before `bytes` is moved from, so that the size in the op matches the body sent.
    std::uint64_t size = bytes.size();
    S3Op op = S3Op::Put{key, size};
    std::optional<Bytes> body = std::move(bytes);
    auto r = co_await exchange(std::move(op), key, std::nullopt, std::move(body));
    if (!r) co_return std::unexpected(std::move(r).error());
    co_return Result<void>{};
}

// A 404 counts as success, so deleting a key twice is fine.
Task<Result<void>> S3Store::del(std::string key) {
    S3Op op = S3Op::Delete{key};
    std::optional<Bytes> no_body;
    auto r = co_await exchange(std::move(op), key, std::nullopt, std::move(no_body));
    if (!r && !r.error().is(Error::Kind::NotFound)) co_return std::unexpected(std::move(r).error());
    co_return Result<void>{};
}

// Follows continuation tokens page by page and returns all entries sorted by key, or an error and
// no partial list.
Task<Result<std::vector<ObjectInfo>>> S3Store::list(std::string prefix) {
    std::vector<ObjectInfo> out;
    std::optional<std::string> continuation;
    // A store that keeps handing out fresh tokens is followed only while its
    // pages bring keys not listed before, and no further than a listing this
    // program could make. Keys are remembered by a 64-bit hash: a false match
    // among a million keys is a chance of about 1 in 30 million.
    std::unordered_set<std::size_t> seen;
    std::size_t idle_pages = 0;
    for (;;) {
        S3Op op = S3Op::List{prefix, continuation};
        auto request = co_await sign(std::move(op));
        if (!request) co_return std::unexpected(std::move(request).error());
        // This is why list does not use exchange: the prefix to strip comes with the signed
        // request and has to be copied before the request is moved away.
        std::string strip_prefix = request->strip_prefix;
        SignedRequest signed_request = std::move(*request);
        std::optional<Bytes> no_body;
        auto answer = co_await send(std::move(signed_request), std::nullopt, std::move(no_body));
        if (!answer) co_return std::unexpected(std::move(answer).error());
        auto ok = check(std::move(*answer), "list");
        if (!ok) co_return std::unexpected(std::move(ok).error());
        auto page = parse_list_page(ok->body, strip_prefix);
        if (!page) co_return std::unexpected(std::move(page).error());
        // This test keeps out.size() at or below most_listed, so the subtraction cannot wrap. With
        // 10 places left, a page of 10 passes and one of 11 fails.
        if (page->entries.size() > most_listed - out.size())
            co_return fail(Error::Kind::Storage, fmt::format("list: more than {} objects", most_listed));
        // Runs before the entries are moved into `out`, while their keys are still intact. `seen`
        // spans all pages, so a repeat within a page or across pages fails the listing.
        for (const auto& e : page->entries)
            if (!seen.insert(std::hash<std::string>{}(e.key)).second)
                co_return fail(Error::Kind::Storage, "list: a key is listed twice");
        // Counts empty pages in a row; a page with entries starts the count again.
        idle_pages = page->entries.empty() ? idle_pages + 1 : 0;
        out.insert(out.end(), std::make_move_iterator(page->entries.begin()),
                   std::make_move_iterator(page->entries.end()));
        // A token handed back unchanged would page for ever.
        if (!page->next || page->next == continuation) break;
        // Tested after the end of the listing, so an empty last page is never an error by itself.
        if (idle_pages >= max_idle_pages)
            co_return fail(Error::Kind::Storage, fmt::format("list: {} pages in a row without objects", idle_pages));
        continuation = std::move(page->next);
    }
    // Sorted after decoding and stripping, because the order should hold for the keys the caller
    // sees.
    std::stable_sort(out.begin(), out.end(), [](const ObjectInfo& a, const ObjectInfo& b) { return a.key < b.key; });
    co_return out;
}

Task<Result<std::string>> S3Store::multipart_start(std::string key) {
    S3Op op = S3Op::CreateMultipart{key};
    std::optional<Bytes> no_body;
    auto r = co_await exchange(std::move(op), key, std::nullopt, std::move(no_body));
    if (!r) co_return std::unexpected(std::move(r).error());
    auto id = upload_id_of(r->body);
    if (!id) co_return fail(Error::Kind::Storage, "bad CreateMultipartUpload response");
    co_return std::move(*id);
}

// Returns the part's ETag exactly as received, quotes included. The caller needs it for the tags
// of multipart_complete, so a part without a usable one counts as failed.
Task<Result<std::string>> S3Store::multipart_part(std::string key, std::string upload_id, std::uint16_t part,
                                                  Bytes bytes) {
    std::uint64_t size = bytes.size();
    S3Op op = S3Op::UploadPart{key, std::move(upload_id), part, size};
    std::optional<Bytes> body = std::move(bytes);
    auto r = co_await exchange(std::move(op), key, std::nullopt, std::move(body));
    if (!r) co_return std::unexpected(std::move(r).error());
    const std::string* etag = header(*r, "etag");
    if (!etag || etag->empty() || !header_text(*etag)) co_return fail(Error::Kind::Storage, "missing ETag on uploaded part");
    co_return *etag;
}

// Passes no body of its own, so send uses the one that came with the signed request, if any.
Task<Result<void>> S3Store::multipart_complete(std::string key, std::string upload_id, std::vector<std::string> tags) {
    S3Op op = S3Op::CompleteMultipart{key, std::move(upload_id), std::move(tags)};
    auto r = co_await exchange(std::move(op), key, std::nullopt,
                               std::nullopt);
    if (!r) co_return std::unexpected(std::move(r).error());
    // S3 can answer 200 and still report a failure in the body, so the status that check accepted
    // is not enough.
    if (r->body.find("<Error>") != std::string::npos)
        co_return fail(Error::Kind::Storage, fmt::format("complete multipart failed: {}", r->body));
    co_return Result<void>{};
}

// Skips check: any answer from the store counts as done, and errors come only from signing or from
// the exchange itself. An upload that is already gone therefore causes no error.
Task<Result<void>> S3Store::multipart_abort(std::string key, std::string upload_id) {
    S3Op op = S3Op::AbortMultipart{std::move(key), std::move(upload_id)};
    auto request = co_await sign(std::move(op));
    if (!request) co_return std::unexpected(std::move(request).error());
    SignedRequest signed_request = std::move(*request);
    std::optional<Bytes> no_body;
    auto answer = co_await send(std::move(signed_request), std::nullopt, std::move(no_body));
    if (!answer) co_return std::unexpected(std::move(answer).error());
    co_return Result<void>{};
}

// Same store as S3Store::direct, but requests are signed through the platform's API instead of by
// a LocalSigner.
std::shared_ptr<ObjectStore> platform_store(api::ApiClient api, BucketId bucket) {
    return S3Store::make(std::make_shared<api::PlatformPresigner>(std::move(api), bucket));
}

}  // namespace tb::store
