/*
 * Tests the S3 object store, mostly against a local fault server: FaultSigner turns each operation
 * into a plain URL on that server, the test queues replies by method and path, and the store's
 * result, error text and recorded requests are checked. Some cases call range_answer,
 * store_deadline, store_settings or the HTTP client directly. The last group runs against s3rver,
 * where one shared sequence of operations, exercise(), is signed once locally and once through the
 * service's presigner. Replies must be queued before the operation that meets them.
 */
#include "s3.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "fault_s3.hpp"
#include "s3rver.hpp"
#include "store_helpers.hpp"
#include "test_server.hpp"
#include "checked.hpp"

using tb::testing::error_in;
using tb::testing::last_of;

namespace tb::store {
namespace s3_cases {

using testing::FaultReply;
using testing::FaultS3;

using helpers::bytes_of;
using helpers::run;
using helpers::text_of;

// Picks the HTTP method to sign for an operation. Alternatives not named here fall through to
// POST, which suits starting and completing a multipart upload; a new kind of operation would
// silently become a POST as well.
std::string method_of(const S3Op& op) {
    return std::visit(
        [](const auto& o) -> std::string {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, S3Op::Get> || std::is_same_v<T, S3Op::List>) return "GET";
            else if constexpr (std::is_same_v<T, S3Op::Head>) return "HEAD";
            else if constexpr (std::is_same_v<T, S3Op::Put> || std::is_same_v<T, S3Op::UploadPart>) return "PUT";
            else if constexpr (std::is_same_v<T, S3Op::Delete> || std::is_same_v<T, S3Op::AbortMultipart>) return "DELETE";
            else return "POST";
        },
        op.v);
}

// Sends every operation to the fault server: objects under "/o/{key}",
// listings to "/list" with the continuation as "?c=".
struct FaultSigner final : Presigner {
    std::string base;
    // Handed on with each signed request. The store cuts it from the front of listed keys, so
    // p/obj/2 comes back as obj/2, while q/x, which lacks it, is kept whole.
    std::string strip_prefix;
    // Counts calls of presign, not operations. Mutable because presign is const, and atomic
    // because presign runs on a runtime worker while the test thread reads the count.
    mutable std::atomic<int> calls{0};
    std::function<Result<std::vector<SignedRequest>>(const SignedRequest&)> answer;  // default: that one request

    Task<Result<std::vector<SignedRequest>>> presign(std::vector<S3Op> ops) const override {
        calls++;
        std::vector<SignedRequest> out;
        for (const auto& op : ops) {
            SignedRequest r{method_of(op), "", std::nullopt, strip_prefix};
            if (const auto* l = std::get_if<S3Op::List>(&op.v)) {
                // Prefix and token go into the query unescaped, so tests must keep to characters
                // that are valid there.
                r.url = base + "/list?prefix=" + l->prefix + (l->continuation ? "&c=" + *l->continuation : "");
            } else {
                std::string key = std::visit([](const auto& o) {
                    // The visitor is compiled for each alternative, so the requires check is
                    // needed for those without a key field.
                    if constexpr (requires { o.key; }) return o.key;
                    else return std::string();
                }, op.v);
                r.url = base + "/o/" + key;
                if (const auto* c = std::get_if<S3Op::CompleteMultipart>(&op.v)) r.body = completion_xml(c->etags);
            }
            // With answer set, the function returns in the first pass: only the first operation is
            // built, and the list from answer replaces the whole result.
            if (answer) co_return answer(r);
            out.push_back(std::move(r));
        }
        co_return out;
    }
};

// Fixture with one fault server, signer and store. Members are initialised in the order declared
// and signer's initialiser reads fault.base(), so fault must stay first. The store shares the
// signer object, which lets a test change strip_prefix, base or answer after the store was made.
struct S3Faults : ::testing::Test {
    FaultS3 fault;
    std::shared_ptr<FaultSigner> signer = [this] {
        auto s = std::make_shared<FaultSigner>();
        s->base = fault.base();
        return s;
    }();
    std::shared_ptr<S3Store> store = S3Store::make(signer);

    std::optional<std::string> range_header() {
        auto reqs = fault.requests();
        if (reqs.empty()) return std::nullopt;
        return reqs.back().header("Range");
    }
};

TEST_F(S3Faults, EmptyRangeSendsNothing) {
    // A zero length is answered before the signer is asked, so even a missing key gives an empty
    // result and not NotFound.
    EXPECT_TRUE(run(store->get_range("missing", 0, 0)).value().empty());
    EXPECT_TRUE(run(store->get_range("missing", 100, 0)).value().empty());
    EXPECT_EQ(signer->calls, 0);
    EXPECT_TRUE(fault.requests().empty());
}

TEST_F(S3Faults, RangedReadSendsTheRangeHeader) {
    std::string object(300, 'x');
    for (int i = 0; i < 300; ++i) object[i] = static_cast<char>('a' + i % 26);
    // The 500 makes the read fail, but the request is recorded all the same. Offset 100 with
    // length 50 becomes 100-149, because the end of an HTTP range is inclusive: 100 + 50 - 1.
    fault.answer("GET", "/o/k", {500, "x"});
    EXPECT_TRUE(error_in(run(store->get_range("k", 100, 50))).is(Error::Kind::Storage));
    EXPECT_EQ(range_header(), "bytes=100-149");
}

TEST(S3RangeAnswer, TakesTheAskedBytes) {
    std::string object(300, 'x');
    // The letters repeat every 26 bytes, so neighbouring slices differ (index 100 is w, 101 is x)
    // and a read from the wrong offset shows up.
    for (int i = 0; i < 300; ++i) object[i] = static_cast<char>('a' + i % 26);
    auto answer = [](std::uint16_t status, std::string body, std::optional<std::string> range) {
        api::HttpResponse r{status, {}, std::move(body)};
        if (range) r.headers.push_back({"content-range", *range});
        return r;
    };
    struct Case {
        const char* name;
        api::HttpResponse reply;
        std::uint64_t offset, length;
        std::optional<std::string> want;  // none: a Storage error
    };
    const Case cases[] = {
        {"206 at the offset", answer(206, object.substr(100, 50), "bytes 100-149/300"), 100, 50, object.substr(100, 50)},
        {"206 of unknown total", answer(206, object.substr(100, 50), "bytes 100-149/*"), 100, 50, object.substr(100, 50)},
        {"206 longer than asked", answer(206, object.substr(100, 60), "bytes 100-159/300"), 100, 50, object.substr(100, 50)},
        {"200 ignoring Range", answer(200, object, {}), 100, 50, object.substr(100, 50)},
        {"200 ignoring Range past the end", answer(200, object, {}), 280, 50, object.substr(280)},
        {"200 ignoring Range beyond the end", answer(200, object, {}), 400, 50, ""},
        {"206 short at the end", answer(206, object.substr(280), "bytes 280-299/300"), 280, 50, object.substr(280)},
        {"206 elsewhere", answer(206, object.substr(0, 50), "bytes 0-49/300"), 100, 50, std::nullopt},
        {"206 one byte off", answer(206, object.substr(101, 50), "bytes 101-150/300"), 100, 50, std::nullopt},
        {"206 without Content-Range", answer(206, object.substr(100, 50), {}), 100, 50, std::nullopt},
        {"206 with a malformed Content-Range", answer(206, object.substr(100, 50), "bytes=100-149/300"), 100, 50,
         std::nullopt},
        {"206 short inside the object", answer(206, object.substr(100, 10), "bytes 100-109/300"), 100, 50, std::nullopt},
        {"206 short of unknown total", answer(206, object.substr(100, 10), "bytes 100-109/*"), 100, 50, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = range_answer(c.reply, "k", c.offset, c.length);
        if (c.want) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(text_of(*r), *c.want);
        } else {
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().is(Error::Kind::Storage)) << r.error().text();
            EXPECT_TRUE(r.error().message().starts_with("k: the range answer")) << r.error().text();
        }
    }
}

TEST_F(S3Faults, StatusesBecomeErrorKinds) {
    // Longer than what an error quotes: the message keeps the first 300 of these 1000 characters.
    std::string long_body;
    for (int i = 0; i < 1000; ++i) long_body += static_cast<char>('0' + i % 10);
    fault.answer("GET", "/o/denied", {403, "<Error/>"});
    fault.answer("GET", "/o/gone", {404, ""});
    fault.answer("GET", "/o/broken", {500, long_body});
    fault.answer("GET", "/o/odd", {599, "x"});
    fault.answer("GET", "/list", {503, "slow down"});

    auto denied = run(store->get("denied"));
    ASSERT_FALSE(denied);
    EXPECT_TRUE(denied.error().is(Error::Kind::Permission));
    // The body of a 403 is left out of the message, while the 500, 599 and 503 below quote theirs.
    EXPECT_EQ(denied.error().message(), "denied: access denied by storage");
    auto gone = run(store->get("gone"));
    EXPECT_TRUE(error_in(gone).is(Error::Kind::NotFound));
    EXPECT_EQ(error_in(gone).text(), "not found: gone");
    auto broken = run(store->get("broken"));
    EXPECT_TRUE(error_in(broken).is(Error::Kind::Storage));
    EXPECT_EQ(error_in(broken).message(), "broken: HTTP 500 Internal Server Error: " + long_body.substr(0, 300));
    EXPECT_EQ(error_in(run(store->get("odd"))).message(), "odd: HTTP 599 <unknown status code>: x");
    auto list = run(store->list(""));
    EXPECT_TRUE(error_in(list).is(Error::Kind::Storage));
    // A listing has no key, so its errors carry the word list in that place. message() is the bare
    // text; text() puts the kind in front.
    EXPECT_EQ(error_in(list).message(), "list: HTTP 503 Service Unavailable: slow down");
    EXPECT_EQ(error_in(list).text(), "storage error: list: HTTP 503 Service Unavailable: slow down");
}

TEST_F(S3Faults, HeadAndDeleteTreatAbsenceAsAnswer) {
    fault.answer("HEAD", "/o/missing", {404, ""});
    fault.answer("HEAD", "/o/sized", {200, std::string(42, 'z')});
    // A 200 can leave the size unknown too. head() then returns the same empty value as for a 404,
    // so a caller cannot tell the two apart.
    fault.answer("HEAD", "/o/nolength", {200, "", {}, true});
    fault.answer("HEAD", "/o/denied", {403, ""});
    EXPECT_EQ(run(store->head("missing")).value(), std::nullopt);
    EXPECT_EQ(run(store->head("sized")).value(), 42u);
    EXPECT_EQ(last_of(fault.requests()).method, "HEAD");
    EXPECT_EQ(run(store->head("nolength")).value(), std::nullopt);
    EXPECT_TRUE(error_in(run(store->head("denied"))).is(Error::Kind::Permission));

    // Deleting a key that is not there counts as done, so a delete can be repeated; a refusal is
    // still an error.
    fault.answer("DELETE", "/o/missing", {404, ""});
    fault.answer("DELETE", "/o/denied", {403, ""});
    fault.answer("DELETE", "/o/there", {204, ""});
    EXPECT_TRUE(run(store->del("missing")));
    EXPECT_TRUE(run(store->del("there")));
    auto denied = run(store->del("denied"));
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message(), "denied: access denied by storage");
}

// Builds one listing page in the form S3 sends. Keys and token are pasted in as they are, so they
// must not hold XML markup characters, and with url set the caller passes keys that are already
// percent-encoded. A key without a size leaves out the Size element, and a page without next is
// the last one.
std::string page(std::vector<std::pair<std::string, std::optional<int>>> keys, std::optional<std::string> next,
                 bool url = false) {
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)";
    if (url) out += "<EncodingType>url</EncodingType>";
    for (const auto& [k, size] : keys) {
        out += "<Contents><Key>" + k + "</Key>";
        if (size) out += "<Size>" + std::to_string(*size) + "</Size>";
        out += "</Contents>";
    }
    if (next) out += "<NextContinuationToken>" + *next + "</NextContinuationToken>";
    return out + "</ListBucketResult>";
}

TEST_F(S3Faults, ListingPagesAreJoinedSortedAndStripped) {
    signer->strip_prefix = "p/";
    // Replies queued for one path are served in turn. The keys arrive as obj/2, q/x, obj/1, nosize
    // over the two pages, so sorting has to happen after the pages are joined. The entry without a
    // Size counts as 0 bytes.
    fault.answer("GET", "/list", {200, page({{"p/obj/2", 2}, {"q/x", 3}}, "tok1")});
    fault.answer("GET", "/list", {200, page({{"p/obj/1", 1}, {"p/nosize", std::nullopt}}, std::nullopt)});
    auto r = run(store->list("obj/"));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, (std::vector<ObjectInfo>{{"nosize", 0}, {"obj/1", 1}, {"obj/2", 2}, {"q/x", 3}}));
    auto reqs = fault.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/list?prefix=obj/");
    EXPECT_EQ(reqs[1].target, "/list?prefix=obj/&c=tok1");
    EXPECT_EQ(signer->calls, 2);  // each page signed anew
}

TEST_F(S3Faults, ListingKeysAreDecodedWhenTheAnswerSaysSo) {
    // With the encoding declared, %20 becomes a space and %2B a plus. Without it, as in the second
    // listing, the text is kept as it is, since a key may really contain a percent sign.
    fault.answer("GET", "/list", {200, page({{"a%20b/c%2Bd", 1}}, std::nullopt, true)});
    EXPECT_EQ(run(store->list("")).value(), (std::vector<ObjectInfo>{{"a b/c+d", 1}}));
    FaultS3 plain;
    auto s = std::make_shared<FaultSigner>();
    s->base = plain.base();
    plain.answer("GET", "/list", {200, page({{"a%20b", 1}}, std::nullopt)});
    EXPECT_EQ(run(S3Store::make(s)->list("")).value(), (std::vector<ObjectInfo>{{"a%20b", 1}}));
}

// A store that pages without end: each listing below stops with a Storage
// error after a bounded number of pages, or lists what the pages hold. The
// store gives up by itself after `pages` pages, so a listing that follows it
// to the end fails the check instead of running for ever.
TEST(S3HostileListing, FreshTokensAreFollowedOnlyWhileTheyBringNewKeys) {
    struct Case {
        const char* name;
        int pages;                                               // then a page without a token
        // Must depend on page alone, as it is called by the server and again when the expected
        // total is counted.
        std::function<std::vector<std::string>(int page)> keys;  // of each page
        const char* error;                                       // none: every key is listed
        int most_requests;
    };
    // Zero-padded names such as k0000003/0042 are unique and already sort in page order.
    auto numbered = [](int per_page) {
        return [per_page](int p) {
            std::vector<std::string> out;
            for (int i = 0; i < per_page; ++i) out.push_back(fmt::format("k{:07}/{:04}", p, i));
            return out;
        };
    };
    // With a bound of 20000 and 100 keys a page, pages 0 to 199 fill it exactly and pass in 200
    // requests; the 201st page goes over it and ends the listing. In the case with gaps, keys come
    // on pages 0, 50 and so on up to 250, so at most 49 empty pages follow each other, fewer than
    // the 100 that are refused. The last case lists k9, k8, k7, k6: descending pages are accepted
    // and sorted at the end.
    const Case cases[] = {
        {"the same keys on every page", 1000, [](int) { return std::vector<std::string>{"a", "b"}; },
         "storage error: list: a key is listed twice", 2},
        {"a key of the first page again", 1000, [](int p) { return std::vector<std::string>{fmt::format("k{}", p), "k0"}; },
         "storage error: list: a key is listed twice", 2},
        {"empty pages", 1000, [](int) { return std::vector<std::string>{}; },
         "storage error: list: 100 pages in a row without objects", 100},
        {"new keys past the bound", 300, numbered(100), "storage error: list: more than 20000 objects", 201},
        {"new keys within the bound", 199, numbered(100), nullptr, 200},
        {"empty pages between keys", 250,
         [](int p) { return p % 50 == 0 ? std::vector<std::string>{fmt::format("k{:04}", p)} : std::vector<std::string>{}; },
         nullptr, 251},
        {"keys lower than an earlier page's", 3, [](int p) { return std::vector<std::string>{fmt::format("k{}", 9 - p)}; },
         nullptr, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultS3 fault;
        auto signer = std::make_shared<FaultSigner>();
        signer->base = fault.base();
        std::atomic<int> served{0};
        fault.serve("GET", "/list", [&](const testing::Recorded&) {
            int p = served++;
            std::vector<std::pair<std::string, std::optional<int>>> entries;
            for (auto& k : c.keys(p)) entries.emplace_back(std::move(k), 1);
            std::optional<std::string> next;
            // Each token is new, so a check for repeated tokens could not end the listing. Pages 0
            // to c.pages - 1 carry one, which makes c.pages + 1 pages in all.
            if (p < c.pages) next = fmt::format("token-{}", p);
            return FaultReply{200, page(entries, next)};
        });
        // The bound lowered from a million, so that reaching it costs little.
        auto store = S3Store::make(signer);
        store->most_listed = 20'000;
        auto r = run(store->list(""));
        EXPECT_LE(served.load(), c.most_requests);
        if (c.error) {
            ASSERT_FALSE(r) << r->size() << " objects listed";
            EXPECT_EQ(r.error().text(), c.error);
            continue;
        }
        ASSERT_TRUE(r) << r.error().text();
        std::size_t want = 0;
        for (int p = 0; p <= c.pages; ++p) want += c.keys(p).size();
        EXPECT_EQ(r->size(), want);
        EXPECT_TRUE(std::is_sorted(r->begin(), r->end(), [](const auto& a, const auto& b) { return a.key < b.key; }));
    }
}

// A body dripped a few bytes a second is given up well before it ends, as
// is one that stops; an answer at a sound pace arrives whole.
TEST(S3HostileStore, DrippedBodiesAreGivenUp) {
    struct Case {
        const char* name;
        std::size_t size;
        std::chrono::milliseconds drip;
        bool arrives;
    };
    // At 500 ms a byte the 64 bytes would need 32 s. That is within the 60 s that store_deadline
    // grants at the least, so the whole-request limit is not what ends the slow body.
    const Case cases[] = {
        {"two bytes a second", 64, std::chrono::milliseconds(500), false},
        {"at once", 64 << 10, std::chrono::milliseconds(0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultS3 fault;
        auto signer = std::make_shared<FaultSigner>();
        signer->base = fault.base();
        fault.answer("GET", "/o/k", {200, std::string(c.size, 'x'), {}, false, c.drip});
        auto r = run(S3Store::make(signer)->get("k"));
        if (c.arrives) {
            ASSERT_TRUE(r) << r.error().text();
            EXPECT_EQ(r->size(), c.size);
            continue;
        }
        ASSERT_FALSE(r) << r->size() << " bytes arrived";
        // Http and not Storage: the transfer failed, and the store sent no error status.
        EXPECT_TRUE(r.error().is(Error::Kind::Http)) << r.error().text();
    }
}

// A request's own limit ends it even when the body keeps moving; without
// one the same answer arrives.
TEST(S3StoreClient, ARequestsOwnLimitEndsIt) {
    FaultS3 fault;
    // Twelve bytes at 100 ms each take about 1.2 s, well past the 300 ms limit of the first pass.
    // The second pass has no limit and gets the same reply whole.
    fault.answer("GET", "/o/k", {200, std::string(12, 'x'), {}, false, std::chrono::milliseconds(100)});
    auto client = api::HttpClient::make({}).value();
    for (std::optional<std::chrono::milliseconds> limit : {std::optional(std::chrono::milliseconds(300)),
                                                          std::optional<std::chrono::milliseconds>()}) {
        api::HttpRequest r{"GET", fault.base() + "/o/k", {}, std::nullopt, limit};
        auto answer = testing::block_on(testing::shared_runtime(), client->send(std::move(r)));
        if (limit) {
            ASSERT_FALSE(answer) << answer->body;
            EXPECT_TRUE(answer.error().is(Error::Kind::Http)) << answer.error().text();
        } else {
            ASSERT_TRUE(answer) << answer.error().text();
            EXPECT_EQ(answer->body, std::string(12, 'x'));
        }
    }
}

TEST(S3StoreClient, DeadlinesGrowWithTheBytesMoved) {
    using std::chrono::seconds;
    // Sixty seconds as a base, plus one for each store_deadline_rate bytes.
    EXPECT_EQ(store_deadline(0), seconds(60));
    EXPECT_EQ(store_deadline(store_deadline_rate), seconds(61));
    EXPECT_EQ(store_deadline(std::uint64_t{8} << 20), seconds(60 + (8 << 20) / store_deadline_rate));
    // The growth is capped: the largest 64-bit size gets no more time than 2^40 bytes, so a huge
    // size cannot overflow the limit.
    EXPECT_EQ(store_deadline(~std::uint64_t{0}), store_deadline(std::uint64_t{1} << 40));
}

TEST_F(S3Faults, ListingThatIsNotAResultFails) {
    // Broken XML, another root element and an empty body must each be an error. Read as an empty
    // listing, they would make existing objects look absent.
    for (const char* body : {"not xml <", "<Other/>", ""}) {
        FaultS3 f;
        auto s = std::make_shared<FaultSigner>();
        s->base = f.base();
        f.answer("GET", "/list", {200, body});
        auto r = run(S3Store::make(s)->list(""));
        ASSERT_FALSE(r) << body;
        EXPECT_TRUE(r.error().is(Error::Kind::Storage));
        EXPECT_TRUE(r.error().message().starts_with("list parse: ")) << r.error().message();
    }
}

TEST_F(S3Faults, MultipartAnswers) {
    struct Case {
        const char* body;
        std::optional<std::string> id;
    };
    // The markup around the id need not be valid XML, and spaces within the id are kept. A
    // missing, unclosed or empty id is refused, since the later part and completion calls need one
    // to name the upload.
    const Case creates[] = {
        {"<InitiateMultipartUploadResult><Bucket>b</Bucket><UploadId>xyz</UploadId></InitiateMultipartUploadResult>",
         "xyz"},
        {"garbage <UploadId>abc</UploadId> & more <", "abc"},
        {"<UploadId> spaced </UploadId><", " spaced "},
        {"<InitiateMultipartUploadResult/>", std::nullopt},
        {"<UploadId>abc", std::nullopt},
        {"<UploadId></UploadId><", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : creates) {
        FaultS3 f;
        auto s = std::make_shared<FaultSigner>();
        s->base = f.base();
        f.answer("POST", "/o/k", {200, c.body});
        auto r = run(S3Store::make(s)->multipart_start("k"));
        if (c.id) {
            EXPECT_EQ(r.value(), *c.id) << c.body;
        } else {
            ASSERT_FALSE(r) << c.body;
            EXPECT_EQ(r.error().text(), "storage error: bad CreateMultipartUpload response");
        }
    }

    // The ETag is returned with its quotes, exactly as the server sent it.
    fault.answer("PUT", "/o/tagged", {200, "", {{"ETag", "\"a1b2\""}}});
    fault.answer("PUT", "/o/untagged", {200, ""});
    EXPECT_EQ(run(store->multipart_part("tagged", "u", 1, bytes_of("data"))).value(), "\"a1b2\"");
    EXPECT_EQ(last_of(fault.requests()).header("Content-Length"), "4");
    EXPECT_EQ(last_of(fault.requests()).body, "data");
    EXPECT_EQ(error_in(run(store->multipart_part("untagged", "u", 1, bytes_of("d")))).text(),
              "storage error: missing ETag on uploaded part");

    // S3 may answer a completion with status 200 and still report a failure in the body, so the
    // status alone does not prove that the object exists.
    const std::string failed = "<?xml version=\"1.0\"?>\n<Error><Code>InternalError</Code></Error>";
    fault.answer("POST", "/o/bad", {200, failed});
    fault.answer("POST", "/o/good", {200, "<CompleteMultipartUploadResult/>"});
    EXPECT_EQ(error_in(run(store->multipart_complete("bad", "u", {"a"}))).text(),
              "storage error: complete multipart failed: " + failed);
    ASSERT_TRUE(run(store->multipart_complete("good", "u", {"A", "B"})));
    EXPECT_EQ(last_of(fault.requests()).body, completion_xml({"A", "B"}));

    // Aborting is best effort: the call succeeds even when the server answers 404 or 500.
    for (int status : {404, 500, 204}) {
        FaultS3 f;
        auto s = std::make_shared<FaultSigner>();
        s->base = f.base();
        f.answer("DELETE", "/o/k", {status, "<Error/>"});
        EXPECT_TRUE(run(S3Store::make(s)->multipart_abort("k", "u"))) << status;
    }
}

TEST_F(S3Faults, PresignerAnswersAreUsedAsGiven) {
    fault.answer("GET", "/o/first", {500, "wrong one"});
    fault.answer("GET", "/o/second", {200, "right one"});
    // Of the two requests returned, the second one decides the result; the first would have given
    // the 500.
    signer->answer = [&](const SignedRequest& r) -> Result<std::vector<SignedRequest>> {
        auto first = r;
        first.url = fault.base() + "/o/first";
        auto second = r;
        second.url = fault.base() + "/o/second";
        return std::vector{first, second};
    };
    EXPECT_EQ(text_of(run(store->get("k")).value()), "right one");

    // An empty list is an error of its own, while an error from the presigner itself, as below,
    // reaches the caller with kind and message unchanged.
    signer->answer = [](const SignedRequest&) -> Result<std::vector<SignedRequest>> { return {}; };
    EXPECT_EQ(error_in(run(store->get("k"))).text(), "storage error: presigner returned nothing");
    signer->answer = [](const SignedRequest&) -> Result<std::vector<SignedRequest>> {
        return fail(Error::Kind::Permission, "read-only access");
    };
    EXPECT_EQ(error_in(run(store->put("k", bytes_of("x")))), Error(Error::Kind::Permission, "read-only access"));

    // The method goes into the request line, where a space or a line break would change the
    // request, so a malformed one is refused. Lower case is refused too.
    for (const char* method : {"get", "", "GE T", "G\r\nX"}) {
        signer->answer = [&](const SignedRequest& r) -> Result<std::vector<SignedRequest>> {
            auto bad = r;
            bad.method = method;
            return std::vector{bad};
        };
        EXPECT_EQ(error_in(run(store->get("k"))).text(), "storage error: invalid HTTP method") << method;
    }
}

TEST_F(S3Faults, NoAnswerIsAnHttpError) {
    int closed_port;
    {
        // This server is started only to learn a port and is destroyed at the end of the scope, so
        // that nothing listens there when the store connects.
        FaultS3 gone;
        closed_port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
    }
    signer->base = "http://127.0.0.1:" + std::to_string(closed_port);
    auto r = run(store->get("k"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Kind::Http)) << r.error().text();
}

// The whole-request limit is set per request (store_deadline), not for the client.
TEST(S3StoreClient, ConnectAndStallLimitsWithoutWholeRequestLimit) {
    auto s = store_settings();
    EXPECT_EQ(s.connect_timeout, std::chrono::seconds(10));
    EXPECT_EQ(s.timeout, std::nullopt);
    ASSERT_TRUE(s.stall);
    // A transfer counts as stalled when it stays below 4096 bytes a second for 15 s.
    EXPECT_EQ(s.stall->bytes_per_second, 4096u);
    EXPECT_EQ(s.stall->time, std::chrono::seconds(15));
}

TEST(S3StoreClient, StalledTransferIsAborted) {
    // The same limit with one second, against an answer whose body stops.
    testing::TestServer srv;
    srv.script("GET", "/o/k", {200, std::string(1000, 'x'), "application/octet-stream", testing::Reply::Stall::Body});
    auto settings = store_settings();
    // Changes only the stall limit and keeps the other store settings; one second instead of 15
    // keeps the test short.
    settings.stall = api::HttpSettings::Stall{1, std::chrono::seconds(1)};
    auto signer = std::make_shared<FaultSigner>();
    signer->base = srv.base();
    // Built with a client of its own, which is how the changed settings reach the store.
    S3Store store(signer, api::HttpClient::make(settings).value());
    auto r = run(store.get("k"));
    // Comes before the assertions, because a failed ASSERT returns at once and would skip the
    // release of the stalled reply.
    srv.release();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(Error::Kind::Http)) << r.error().text();
}

// ---- against s3rver ----

std::string unique_prefix(std::string_view name) {
    // The random id gives each call a key space of its own on the shared server. exercise()
    // depends on that, as it counts every object in the store.
    return fmt::format("{}-{}/", name, BucketId::random().to_string());
}

// The ten operations, as every store must answer them.
void exercise(ObjectStore& store) {
    // Needs a store that starts out empty. A failed ASSERT leaves this function only; the calling
    // test goes on after it.
    ASSERT_TRUE(run(store.put("bucket.json", bytes_of("hello")))) ;
    EXPECT_EQ(text_of(run(store.get("bucket.json")).value()), "hello");
    EXPECT_EQ(run(store.head("bucket.json")).value(), 5u);
    EXPECT_EQ(run(store.head("missing")).value(), std::nullopt);
    EXPECT_EQ(error_in(run(store.get("missing"))).text(), "not found: missing");
    EXPECT_EQ(text_of(run(store.get_range("bucket.json", 1, 3)).value()), "ell");
    // Asking beyond the end is no error: from offset 2 only three of the 100 bytes exist.
    EXPECT_EQ(text_of(run(store.get_range("bucket.json", 2, 100)).value()), "llo");
    EXPECT_TRUE(run(store.get_range("missing", 0, 0)).value().empty());
    ASSERT_TRUE(run(store.put("empty", {})));
    EXPECT_EQ(run(store.head("empty")).value(), 0u);

    // Each object holds its own key as content, so its size is the key's length in bytes: 7 for
    // idx/a/1 and 13 for the last key, whose non-ASCII letter takes two bytes in UTF-8. idxa must
    // not appear under the prefix idx/.
    for (const char* key : {"idx/b/2", "idx/a/1", "idxa", "sp ace/\xc3\xbc+x=&"}) ASSERT_TRUE(run(store.put(key, bytes_of(key)))) << key;
    EXPECT_EQ(run(store.list("idx/")).value(), (std::vector<ObjectInfo>{{"idx/a/1", 7}, {"idx/b/2", 7}}));
    EXPECT_EQ(text_of(run(store.get("sp ace/\xc3\xbc+x=&")).value()), "sp ace/\xc3\xbc+x=&");
    auto all = run(store.list("")).value();
    // Six in all: bucket.json, empty and the four keys above, sorted, so the key beginning with s
    // comes last.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].key, "bucket.json");
    EXPECT_EQ(all[5], (ObjectInfo{"sp ace/\xc3\xbc+x=&", 13}));

    auto id = run(store.multipart_start("big")).value();
    EXPECT_FALSE(id.empty());
    // The etag of each part must be kept and handed to completion in part order.
    auto t1 = run(store.multipart_part("big", id, 1, bytes_of("part one,"))).value();
    auto t2 = run(store.multipart_part("big", id, 2, bytes_of("part two"))).value();
    ASSERT_TRUE(run(store.multipart_complete("big", id, {t1, t2})));
    EXPECT_EQ(text_of(run(store.get("big")).value()), "part one,part two");

    auto dropped = run(store.multipart_start("dropped")).value();
    ASSERT_TRUE(run(store.multipart_part("dropped", dropped, 1, bytes_of("x"))));
    EXPECT_TRUE(run(store.multipart_abort("dropped", dropped)));
    // An aborted upload leaves no object, though one part had been sent.
    EXPECT_EQ(run(store.head("dropped")).value(), std::nullopt);

    EXPECT_TRUE(run(store.del("bucket.json")));
    EXPECT_EQ(run(store.head("bucket.json")).value(), std::nullopt);
    EXPECT_TRUE(run(store.del("bucket.json")));
}

TEST(S3rverStore, TenOperationsSignedLocally) {
    auto& s3 = testing::S3rver::shared();
    auto store = S3Store::direct(s3.config(unique_prefix("direct"))).value();
    exercise(*store);
}

TEST(S3rverStore, TenOperationsThroughTheServicePresigner) {
    auto& s3 = testing::S3rver::shared();
    testing::TestServer srv;
    srv.presign_with(s3.config(unique_prefix("platform")));
    auto token = srv.add_account("store@example.com");
    auto api = api::ApiClient::make(srv.base(), crypto::SecretString(token));
    auto bucket = BucketId::random();
    auto store = platform_store(api, bucket);
    exercise(*store);
    // exercise() ends with a delete, yet the last request this server saw is a signing call: the
    // delete itself went to the URL that was signed for it.
    auto last_presign = srv.last();
    EXPECT_EQ(last_presign.target, "/v1/buckets/" + bucket.to_string() + "/presign");
    EXPECT_EQ(last_presign.method, "POST");
}

TEST(S3rverStore, WrongSecretKeyIsRefused) {
    auto& s3 = testing::S3rver::shared();
    auto config = s3.config(unique_prefix("wrong"));
    // A put with the right key comes first. It shows that the rest of the configuration works and
    // leaves an object to read, so the refusals below come from the changed key.
    ASSERT_TRUE(run(S3Store::direct(config).value()->put("k", bytes_of("x"))));
    config.secret_key.back() = 'S';  // one character off
    auto store = S3Store::direct(config).value();
    for (auto r : {error_in(run(store->get("k"))), error_in(run(store->put("k", bytes_of("y"))))}) {
        EXPECT_TRUE(r.is(Error::Kind::Permission)) << r.text();
        EXPECT_EQ(r.message(), "k: access denied by storage");
    }
    // An access key the server does not know ends in the same kind of error as a wrong secret.
    config.access_key = "S3RVEQ";
    EXPECT_TRUE(error_in(run(S3Store::direct(config).value()->get("k"))).is(Error::Kind::Permission));
}

}  // namespace s3_cases
}  // namespace tb::store
