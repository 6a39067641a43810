#include "presign.hpp"

#include <gtest/gtest.h>

#include "block_on.hpp"
#include "runtime.hpp"
#include "testing.hpp"
#include "url.hpp"

namespace tb::store {
namespace {

S3Config aws_example() {
    S3Config c;
    c.endpoint = "https://s3.amazonaws.com";
    c.region = "us-east-1";
    c.bucket = "examplebucket";
    c.access_key = "AKIAIOSFODNN7EXAMPLE";
    c.secret_key = crypto::SecretString("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    return c;
}

// 2013-05-24T00:00:00Z
const FixedClock example_clock(Time::from_unix(1369353600));

std::string query_of(const std::string& u) { return url::Url::parse(u).value().query.value_or(""); }
std::string path_of(const std::string& u) { return url::Url::parse(u).value().path; }
std::string param(const std::string& u, std::string_view key) {
    for (auto& [k, v] : url::form_decode(query_of(u)))
        if (k == key) return v;
    return "<absent>";
}

TEST(LocalSigner, ReproducesAwsQueryStringExample) {
    auto signer = LocalSigner::make(aws_example(), std::chrono::seconds(86400), example_clock).value();
    auto steps = signer.sign_steps(S3Op::Get{"test.txt"});
    EXPECT_EQ(steps.canonical_request,
              "GET\n"
              "/test.txt\n"
              "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2F"
              "aws4_request&X-Amz-Date=20130524T000000Z&X-Amz-Expires=86400&X-Amz-SignedHeaders=host\n"
              "host:examplebucket.s3.amazonaws.com\n"
              "\n"
              "host\n"
              "UNSIGNED-PAYLOAD");
    EXPECT_EQ(steps.string_to_sign,
              "AWS4-HMAC-SHA256\n"
              "20130524T000000Z\n"
              "20130524/us-east-1/s3/aws4_request\n"
              "3bfa292879f6447bbcda7001decf97f4a54dc650c8942174ae0a9121cf58ad04");
    EXPECT_EQ(steps.signature, "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
    EXPECT_EQ(steps.request.url,
              "https://examplebucket.s3.amazonaws.com/test.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential="
              "AKIAIOSFODNN7EXAMPLE%2F20130524%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20130524T000000Z&X-Amz-"
              "Expires=86400&X-Amz-SignedHeaders=host&X-Amz-Signature="
              "aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404");
    EXPECT_EQ(steps.request.method, "GET");
    EXPECT_EQ(steps.request.body, std::nullopt);
    EXPECT_EQ(steps.request.strip_prefix, "");

    // A secret one character off signs differently.
    auto off = aws_example();
    off.secret_key.back() = 'X';
    auto other = LocalSigner::make(off, std::chrono::seconds(86400), example_clock).value();
    EXPECT_NE(other.sign_steps(S3Op::Get{"test.txt"}).signature, steps.signature);
}

TEST(LocalSigner, NormalisesThePrefix) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""}, {"/", ""}, {"//", ""}, {"photos", "photos/"}, {"/a/b", "a/b/"}, {"a//b/", "a//b/"}, {"p/", "p/"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_prefix(c.in), c.out) << c.in;

    auto config = aws_example();
    config.prefix = "/a/b";
    auto signer = LocalSigner::make(config, LocalSigner::store_expiry, example_clock).value();
    EXPECT_EQ(signer.prefix(), "a/b/");
    EXPECT_EQ(signer.with_prefix("/raw").prefix(), "/raw");
}

TEST(LocalSigner, PrefixGoesBeforeKeysAndListings) {
    auto config = aws_example();
    config.prefix = "p/";
    auto signer = LocalSigner::make(config, LocalSigner::store_expiry, example_clock).value();
    auto get = signer.sign_one(S3Op::Get{"bucket.json"});
    EXPECT_EQ(path_of(get.url), "/p/bucket.json");
    EXPECT_EQ(get.strip_prefix, "p/");
    EXPECT_EQ(param(get.url, "X-Amz-Expires"), "900");

    auto list = signer.sign_one(S3Op::List{"idx/", std::nullopt});
    EXPECT_EQ(list.method, "GET");
    EXPECT_EQ(path_of(list.url), "/");
    EXPECT_EQ(param(list.url, "prefix"), "p/idx/");
    EXPECT_EQ(param(list.url, "list-type"), "2");
    EXPECT_EQ(param(list.url, "encoding-type"), "url");
    EXPECT_EQ(param(list.url, "continuation-token"), "<absent>");
    EXPECT_EQ(list.strip_prefix, "p/");
    auto next = signer.sign_one(S3Op::List{"idx/", "tok/+="});
    EXPECT_EQ(param(next.url, "continuation-token"), "tok/+=");
}

TEST(LocalSigner, RequestsOfEachOperation) {
    auto config = aws_example();
    config.endpoint = "http://127.0.0.1:9000/base/";
    config.path_style = true;
    auto signer = LocalSigner::make(config, LocalSigner::store_expiry, example_clock).value();
    struct Case {
        S3Op op;
        const char* method;
        const char* path;
        std::vector<std::pair<const char*, const char*>> params;
        const char* signed_headers;
        bool body;
    };
    const Case cases[] = {
        {S3Op::Get{"a b/c+d"}, "GET", "/base/examplebucket/a%20b/c%2Bd", {}, "host", false},
        {S3Op::Head{"k"}, "HEAD", "/base/examplebucket/k", {}, "host", false},
        {S3Op::Put{"k", 10}, "PUT", "/base/examplebucket/k", {}, "content-length;host", false},
        {S3Op::Delete{"k"}, "DELETE", "/base/examplebucket/k", {}, "host", false},
        {S3Op::List{"", std::nullopt}, "GET", "/base/examplebucket", {{"prefix", ""}}, "host", false},
        {S3Op::CreateMultipart{"k"}, "POST", "/base/examplebucket/k", {{"uploads", "1"}}, "host", false},
        {S3Op::UploadPart{"k", "up1", 7, 5}, "PUT", "/base/examplebucket/k", {{"partNumber", "7"}, {"uploadId", "up1"}},
         "content-length;host", false},
        {S3Op::CompleteMultipart{"k", "up1", {"A"}}, "POST", "/base/examplebucket/k", {{"uploadId", "up1"}}, "host", true},
        {S3Op::AbortMultipart{"k", "up1"}, "DELETE", "/base/examplebucket/k", {{"uploadId", "up1"}}, "host", false},
    };
    for (const auto& c : cases) {
        auto steps = signer.sign_steps(c.op);
        const auto& r = steps.request;
        SCOPED_TRACE(r.url);
        EXPECT_TRUE(r.url.starts_with("http://127.0.0.1:9000/"));
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(path_of(r.url), c.path);
        for (auto [k, v] : c.params) EXPECT_EQ(param(r.url, k), v) << k;
        EXPECT_EQ(param(r.url, "X-Amz-SignedHeaders"), c.signed_headers);
        EXPECT_EQ(r.body.has_value(), c.body);
        EXPECT_NE(steps.canonical_request.find("\nhost:127.0.0.1:9000\n"), std::string::npos);
    }
    auto put = signer.sign_steps(S3Op::Put{"k", 10});
    EXPECT_NE(put.canonical_request.find("\ncontent-length:10\nhost:"), std::string::npos);

    // A default port is not written, so the signed host matches the one sent.
    config.endpoint = "http://s3.example:80";
    auto plain = LocalSigner::make(config, LocalSigner::store_expiry, example_clock).value();
    EXPECT_TRUE(plain.sign_one(S3Op::Get{"k"}).url.starts_with("http://s3.example/examplebucket/k?"));
}

TEST(LocalSigner, CompletionDocumentNumbersTheParts) {
    EXPECT_EQ(completion_xml({"A", "B", "C"}),
              "<CompleteMultipartUpload><Part><ETag>A</ETag><PartNumber>1</PartNumber></Part><Part><ETag>B</ETag>"
              "<PartNumber>2</PartNumber></Part><Part><ETag>C</ETag><PartNumber>3</PartNumber></Part>"
              "</CompleteMultipartUpload>");
    EXPECT_EQ(completion_xml({"\"x&<y>\""}),
              "<CompleteMultipartUpload><Part><ETag>&quot;x&amp;&lt;y&gt;&quot;</ETag><PartNumber>1</PartNumber>"
              "</Part></CompleteMultipartUpload>");
    auto signer = LocalSigner::make(aws_example(), LocalSigner::store_expiry, example_clock).value();
    EXPECT_EQ(signer.sign_one(S3Op::CompleteMultipart{"k", "u", {"A", "B", "C"}}).body, completion_xml({"A", "B", "C"}));
}

TEST(LocalSigner, RefusesBadEndpoints) {
    struct Case {
        const char* endpoint;
        const char* text;  // a prefix of the error text
    };
    const Case cases[] = {
        {"ftp://s3.example", "storage error: bad bucket config: unsupported Url scheme"},
        {"not a url", "storage error: bad endpoint: invalid URL"},
        {"", "storage error: bad endpoint: invalid URL"},
        {"http:no-host", "storage error: bad endpoint: invalid URL"},
        {"http://", "storage error: bad endpoint: invalid URL"},
        {"mailto:someone@example.com", "storage error: bad bucket config: unsupported Url scheme"},
        {"http://s3.example/my base", "storage error: bad bucket config: the endpoint's path"},
        {"http://s3.example/base\x7f", "storage error: bad bucket config: the endpoint's path"},
        {"http://s3.example/b\x01" "ase", "storage error: bad bucket config: the endpoint's path"},
        {"https://s3.example/caf\xc3\xa9", "storage error: bad bucket config: the endpoint's path"},
        {"https://s3.example/base?region=x", "storage error: bad bucket config: the endpoint holds a query or a fragment"},
        {"https://s3.example?x", "storage error: bad bucket config: the endpoint holds a query or a fragment"},
        {"https://s3.example/?", "storage error: bad bucket config: the endpoint holds a query or a fragment"},
        {"https://s3.example/base#top", "storage error: bad bucket config: the endpoint holds a query or a fragment"},
        {"https://s3.example#", "storage error: bad bucket config: the endpoint holds a query or a fragment"},
    };
    for (const auto& c : cases) {
        auto config = aws_example();
        config.endpoint = c.endpoint;
        auto r = LocalSigner::make(config, LocalSigner::store_expiry);
        ASSERT_FALSE(r) << c.endpoint;
        EXPECT_TRUE(r.error().text().starts_with(c.text)) << r.error().text();
    }
    auto config = aws_example();
    config.endpoint = "HTTPS://S3.example";
    EXPECT_TRUE(LocalSigner::make(config, LocalSigner::store_expiry));
    config.endpoint = "https://s3.example/my%20base/";
    EXPECT_TRUE(LocalSigner::make(config, LocalSigner::store_expiry));
    // Escaped, "?" and "#" are the path's own.
    config.endpoint = "https://s3.example/a%3Fb%23c";
    EXPECT_TRUE(LocalSigner::make(config, LocalSigner::store_expiry));
}

// In virtual-hosted style the bucket becomes part of the host: a name that
// would move the request elsewhere, or sign a host other than the one sent,
// is refused; path style takes any name, escaped into the path.
TEST(LocalSigner, VirtualHostedStyleTakesOnlyHostNameBuckets) {
    struct Case {
        const char* endpoint;
        const char* bucket;
        bool virtual_ok;
    };
    const Case cases[] = {
        {"https://s3.example.com", "photos", true},
        {"https://s3.example.com", "my-photos.2025", true},
        {"https://s3.example.com", "a", true},
        {"https://s3.example.com", "evil.example/x?", false},
        {"https://s3.example.com", "evil.example#", false},
        {"https://s3.example.com", "user@evil.example", false},
        {"https://s3.example.com", "evil.example:8080", false},
        {"https://s3.example.com", "Photos", false},
        {"https://s3.example.com", "photos.", false},
        {"https://s3.example.com", ".photos", false},
        {"https://s3.example.com", "a..b", false},
        {"https://s3.example.com", "-photos", false},
        {"https://s3.example.com", "photos-", false},
        {"https://s3.example.com", "ph oto", false},
        {"https://s3.example.com", "xn--os", false},
        {"https://s3.example.com", "xn--caf-dma", true},
        {"https://s3.example.com", "", false},
        {"http://127.0.0.1:9000", "photos", false},
        {"http://[::1]:9000", "photos", false},
        {"http://localhost:9000", "photos", true},
    };
    for (const auto& c : cases) {
        auto config = aws_example();
        config.endpoint = c.endpoint;
        config.bucket = c.bucket;
        config.path_style = false;
        auto virtual_signer = LocalSigner::make(config, LocalSigner::store_expiry, example_clock);
        if (!c.virtual_ok) {
            ASSERT_FALSE(virtual_signer) << c.endpoint << " " << c.bucket;
            EXPECT_TRUE(virtual_signer.error().text().starts_with("storage error: bad bucket config: "))
                << virtual_signer.error().text();
        } else {
            ASSERT_TRUE(virtual_signer) << c.bucket << ": " << virtual_signer.error().text();
            auto where = url::Url::parse(virtual_signer->sign_one(S3Op::Get{"k"}).url).value();
            EXPECT_EQ(where.host.value(), std::string(c.bucket) + "." + url::Url::parse(c.endpoint).value().host.value());
        }
        config.path_style = true;
        auto path_signer = LocalSigner::make(config, LocalSigner::store_expiry, example_clock);
        ASSERT_TRUE(path_signer) << c.bucket;
        auto where = url::Url::parse(path_signer->sign_one(S3Op::Get{"k"}).url).value();
        EXPECT_EQ(where.host, url::Url::parse(c.endpoint).value().host) << c.bucket;
    }
}

TEST(LocalSigner, PresignsEveryOperationInOrder) {
    auto signer = LocalSigner::make(aws_example(), LocalSigner::store_expiry, example_clock).value();
    auto rt = [](Task<Result<std::vector<SignedRequest>>> t) { return testing::block_on(testing::shared_runtime(), std::move(t)); };
    EXPECT_TRUE(rt(signer.presign({})).value().empty());
    auto two = rt(signer.presign({S3Op::Head{"a"}, S3Op::Delete{"b"}})).value();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].method, "HEAD");
    EXPECT_EQ(two[1].method, "DELETE");
}

TEST(S3ConfigJson, KeysInOrderAndPathStyleDefault) {
    auto c = aws_example();
    c.prefix = "p/";
    EXPECT_EQ(json::to_text(c),
              R"({"endpoint":"https://s3.amazonaws.com","region":"us-east-1","bucket":"examplebucket","prefix":"p/",)"
              R"("access_key":"AKIAIOSFODNN7EXAMPLE","secret_key":"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",)"
              R"("path_style":false})");
    auto back = json::from_text<S3Config>(json::to_text(c)).value();
    EXPECT_EQ(back, c);

    auto without = json::from_text<S3Config>(
        R"({"endpoint":"e","region":"r","bucket":"b","prefix":"","access_key":"a","secret_key":"s","extra":1})");
    ASSERT_TRUE(without);
    EXPECT_FALSE(without->path_style);
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {R"({"endpoint":"e","bucket":"b","prefix":"","access_key":"a","secret_key":"s"})", "missing field `region`"},
        {R"({"endpoint":"e","region":"r","bucket":"b","prefix":"","access_key":"a"})", "missing field `secret_key`"},
        {R"({"endpoint":"e","region":"r","region":"q","bucket":"b","prefix":"","access_key":"a","secret_key":"s"})",
         "duplicate field `region`"},
        {R"({"endpoint":"e","region":"r","bucket":"b","prefix":"","access_key":"a","secret_key":"s","path_style":"yes"})",
         "expected a boolean"},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<S3Config>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    }
}

TEST(S3OpJson, TaggedByOpFirst) {
    struct Case {
        S3Op op;
        const char* text;
    };
    const Case cases[] = {
        {S3Op::Get{"k"}, R"({"op":"get","key":"k"})"},
        {S3Op::Head{"k"}, R"({"op":"head","key":"k"})"},
        {S3Op::Put{"k", 10}, R"({"op":"put","key":"k","size":10})"},
        {S3Op::Delete{"k"}, R"({"op":"delete","key":"k"})"},
        {S3Op::List{"idx/", std::nullopt}, R"({"op":"list","prefix":"idx/","continuation":null})"},
        {S3Op::List{"", "t"}, R"({"op":"list","prefix":"","continuation":"t"})"},
        {S3Op::CreateMultipart{"k"}, R"({"op":"create_multipart","key":"k"})"},
        {S3Op::UploadPart{"k", "u", 3, 8}, R"({"op":"upload_part","key":"k","upload_id":"u","part":3,"size":8})"},
        {S3Op::CompleteMultipart{"k", "u", {"a", "b"}},
         R"({"op":"complete_multipart","key":"k","upload_id":"u","etags":["a","b"]})"},
        {S3Op::AbortMultipart{"k", "u"}, R"({"op":"abort_multipart","key":"k","upload_id":"u"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::to_text(c.op), c.text);
        EXPECT_EQ(json::from_text<S3Op>(c.text).value(), c.op) << c.text;
        EXPECT_EQ(json::from_value<S3Op>(json::to_value(c.op)).value(), c.op) << c.text;
    }
    const Case refused[] = {
        {S3Op{}, R"({"key":"k"})"},
        {S3Op{}, R"({"op":"copy","key":"k"})"},
        {S3Op{}, R"({"op":"get"})"},
        {S3Op{}, R"({"op":"get","op":"head","key":"k"})"},
        {S3Op{}, R"({"op":"upload_part","key":"k","upload_id":"u","part":65536,"size":8})"},
        {S3Op{}, R"(["get","k"])"},
    };
    for (const auto& c : refused) EXPECT_FALSE(json::from_text<S3Op>(c.text)) << c.text;
}

TEST(SignedRequestJson, BodyOptionalOthersRequired) {
    auto r = json::from_text<SignedRequest>(R"({"method":"GET","url":"http://x/k","strip_prefix":"p/","more":1})").value();
    EXPECT_EQ(r, (SignedRequest{"GET", "http://x/k", std::nullopt, "p/"}));
    EXPECT_EQ(json::from_text<SignedRequest>(R"({"method":"POST","url":"u","body":null,"strip_prefix":""})")->body,
              std::nullopt);
    EXPECT_EQ(json::from_text<SignedRequest>(R"({"method":"POST","url":"u","body":"<x/>","strip_prefix":""})")->body,
              "<x/>");
    for (const char* text : {R"({"url":"u","strip_prefix":""})", R"({"method":"GET","strip_prefix":""})",
                             R"({"method":"GET","url":"u"})", R"({"method":"GET","url":7,"strip_prefix":""})"})
        EXPECT_FALSE(json::from_text<SignedRequest>(text)) << text;
}

}  // namespace
}  // namespace tb::store
