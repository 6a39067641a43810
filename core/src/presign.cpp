#include "presign.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "record_codec.hpp"
#include "store.hpp"
#include "tagged.hpp"
#include "url.hpp"

namespace tb::store {

std::string normalise_prefix(std::string_view prefix) {
    while (prefix.starts_with('/')) prefix.remove_prefix(1);
    std::string out(prefix);
    if (!out.empty() && !out.ends_with('/')) out += '/';
    return out;
}

namespace {

void xml_escape(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
}

// Percent-escapes everything but the unreserved bytes (and "/" in a path),
// upper-case hex, as Signature Version 4 wants it in canonical form.
std::string aws_encode(std::string_view text, bool keep_slash) {
    if (!keep_slash) return url::encode_segment(text);
    std::string out;
    for (std::size_t start = 0;;) {
        auto end = text.find('/', start);
        out += url::encode_segment(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return out;
        out += '/';
        start = end + 1;
    }
}

// "20130524T000000Z"
std::string amz_date(Time now) {
    std::string t = Time::from_unix(now.secs).rfc3339();
    std::erase_if(t, [](char c) { return c == '-' || c == ':'; });
    return t;
}

struct Plan {
    std::string method;
    std::optional<std::string> key;  // none: the bucket itself
    std::vector<std::pair<std::string, std::string>> query;
    std::optional<std::uint64_t> content_length;
    std::optional<std::string> body;
};

Plan plan_of(const S3Op& op, const std::string& prefix) {
    using Q = std::vector<std::pair<std::string, std::string>>;
    return std::visit(
        [&](const auto& o) -> Plan {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, S3Op::Get>) return {"GET", prefix + o.key, {}, {}, {}};
            else if constexpr (std::is_same_v<T, S3Op::Head>) return {"HEAD", prefix + o.key, {}, {}, {}};
            else if constexpr (std::is_same_v<T, S3Op::Put>) return {"PUT", prefix + o.key, {}, o.size, {}};
            else if constexpr (std::is_same_v<T, S3Op::Delete>) return {"DELETE", prefix + o.key, {}, {}, {}};
            else if constexpr (std::is_same_v<T, S3Op::List>) {
                Q q{{"list-type", "2"}, {"encoding-type", "url"}, {"prefix", prefix + o.prefix}};
                if (o.continuation) q.emplace_back("continuation-token", *o.continuation);
                return {"GET", std::nullopt, std::move(q), {}, {}};
            } else if constexpr (std::is_same_v<T, S3Op::CreateMultipart>)
                return {"POST", prefix + o.key, Q{{"uploads", "1"}}, {}, {}};
            else if constexpr (std::is_same_v<T, S3Op::UploadPart>)
                return {"PUT", prefix + o.key, Q{{"partNumber", std::to_string(o.part)}, {"uploadId", o.upload_id}},
                        o.size, {}};
            else if constexpr (std::is_same_v<T, S3Op::CompleteMultipart>)
                return {"POST", prefix + o.key, Q{{"uploadId", o.upload_id}}, {}, completion_xml(o.etags)};
            else return {"DELETE", prefix + o.key, Q{{"uploadId", o.upload_id}}, {}, {}};
        },
        op.v);
}

// Virtual-hosted style puts the bucket in front of the endpoint's host: only
// dot-separated labels of lower-case letters, digits and hyphens keep the
// request on that host (and the signed host the one sent), and an IP address
// has no names under it.
bool host_labels(std::string_view bucket) {
    if (bucket.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        auto dot = bucket.find('.', start);
        auto label = bucket.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool ip_host(std::string_view host) {
    return host.starts_with('[') || host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::string completion_xml(const std::vector<std::string>& etags) {
    std::string out = "<CompleteMultipartUpload>";
    for (std::size_t i = 0; i < etags.size(); ++i) {
        out += "<Part><ETag>";
        xml_escape(out, etags[i]);
        out += fmt::format("</ETag><PartNumber>{}</PartNumber></Part>", i + 1);
    }
    out += "</CompleteMultipartUpload>";
    return out;
}

Result<LocalSigner> LocalSigner::make(const S3Config& config, std::chrono::seconds expiry, const Clock& clock) {
    auto where = url::Url::parse(config.endpoint);
    if (!where) return fail(Error::Kind::Storage, fmt::format("bad endpoint: {}", where.error().message()));
    if (where->scheme != "http" && where->scheme != "https")
        return fail(Error::Kind::Storage, "bad bucket config: unsupported Url scheme");
    if (!where->host || where->host->empty()) return fail(Error::Kind::Storage, "bad bucket config: Url is missing the `host`");
    // Requests are signed on the endpoint's path alone: a query or a
    // fragment would be dropped from every one without a word.
    if (where->query || where->fragment)
        return fail(Error::Kind::Storage, "bad bucket config: the endpoint holds a query or a fragment");
    if (!config.path_style && !host_labels(config.bucket))
        return fail(Error::Kind::Storage, "bad bucket config: this bucket name needs path-style addressing");
    if (!config.path_style && ip_host(*where->host))
        return fail(Error::Kind::Storage, "bad bucket config: an IP address endpoint needs path-style addressing");
    if (!config.path_style) {
        // The host as the address parser reads it back (a label the name
        // conversion refuses, "xn--" ones say, fails here).
        std::string host = config.bucket + "." + *where->host;
        auto back = url::Url::parse(where->scheme + "://" + host + "/");
        if (!back || back->host != host)
            return fail(Error::Kind::Storage, "bad bucket config: this bucket name needs path-style addressing");
    }
    LocalSigner s;
    s.scheme_ = where->scheme;
    std::uint16_t default_port = where->scheme == "https" ? 443 : 80;
    s.authority_ = *where->host;
    if (where->port && *where->port != default_port) s.authority_ += fmt::format(":{}", *where->port);
    s.base_path_ = where->path;
    while (s.base_path_.ends_with('/')) s.base_path_.pop_back();
    // The path goes into the signed address as written.
    if (std::any_of(s.base_path_.begin(), s.base_path_.end(),
                    [](unsigned char c) { return c <= 0x20 || c >= 0x7f; }))
        return fail(Error::Kind::Storage,
                    "bad bucket config: the endpoint's path holds a space, a control or a non-ASCII character");
    s.path_style_ = config.path_style;
    s.bucket_ = config.bucket;
    s.region_ = config.region;
    s.access_key_ = config.access_key;
    s.secret_key_ = config.secret_key;
    s.prefix_ = normalise_prefix(config.prefix);
    s.expiry_ = expiry;
    s.clock_ = &clock;
    return s;
}

LocalSigner LocalSigner::with_prefix(std::string prefix) const {
    LocalSigner s = *this;
    s.prefix_ = std::move(prefix);
    return s;
}

LocalSigner::Steps LocalSigner::sign_steps(const S3Op& op) const {
    Plan plan = plan_of(op, prefix_);
    std::string host = path_style_ ? authority_ : bucket_ + "." + authority_;
    std::string path = base_path_;
    if (path_style_) path += "/" + aws_encode(bucket_, false);
    if (plan.key) path += "/" + aws_encode(*plan.key, true);
    if (path.empty()) path = "/";

    std::string when = amz_date(clock_->now());
    std::string day = when.substr(0, 8);
    std::string scope = fmt::format("{}/{}/s3/aws4_request", day, region_);
    std::string signed_headers = plan.content_length ? "content-length;host" : "host";
    std::string headers = plan.content_length ? fmt::format("content-length:{}\nhost:{}\n", *plan.content_length, host)
                                              : fmt::format("host:{}\n", host);

    auto query = std::move(plan.query);
    query.emplace_back("X-Amz-Algorithm", "AWS4-HMAC-SHA256");
    query.emplace_back("X-Amz-Credential", access_key_ + "/" + scope);
    query.emplace_back("X-Amz-Date", when);
    query.emplace_back("X-Amz-Expires", std::to_string(expiry_.count()));
    query.emplace_back("X-Amz-SignedHeaders", signed_headers);
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [k, v] : query) encoded.emplace_back(aws_encode(k, false), aws_encode(v, false));
    std::sort(encoded.begin(), encoded.end());
    std::string canonical_query;
    for (const auto& [k, v] : encoded) {
        if (!canonical_query.empty()) canonical_query += '&';
        canonical_query += k + "=" + v;
    }

    Steps out;
    out.canonical_request = fmt::format("{}\n{}\n{}\n{}\n{}\nUNSIGNED-PAYLOAD", plan.method, path, canonical_query,
                                        headers, signed_headers);
    out.string_to_sign = fmt::format("AWS4-HMAC-SHA256\n{}\n{}\n{}", when, scope,
                                     hex(crypto::sha256(out.canonical_request)));
    crypto::SecretString first("AWS4");
    first += secret_key_.view();
    auto k_date = crypto::hmac_sha256_raw(first, day);
    auto k_region = crypto::hmac_sha256_raw(k_date, region_);
    auto k_service = crypto::hmac_sha256_raw(k_region, "s3");
    auto k_signing = crypto::hmac_sha256_raw(k_service, "aws4_request");
    out.signature = hex(crypto::hmac_sha256_raw(k_signing, out.string_to_sign));
    for (auto* k : {&k_date, &k_region, &k_service, &k_signing}) crypto::wipe(k->data(), k->size());

    out.request.method = plan.method;
    out.request.url = fmt::format("{}://{}{}?{}&X-Amz-Signature={}", scheme_, host, path, canonical_query, out.signature);
    out.request.body = std::move(plan.body);
    out.request.strip_prefix = prefix_;
    return out;
}

Task<Result<std::vector<SignedRequest>>> LocalSigner::presign(std::vector<S3Op> ops) const {
    std::vector<SignedRequest> out;
    out.reserve(ops.size());
    for (const auto& op : ops) out.push_back(sign_one(op));
    co_return out;
}

}  // namespace tb::store

namespace tb::json {

Result<store::S3Op> Codec<store::S3Op>::read(Cursor& c) {
    return tagged::read<store::S3Op>(c, "internally tagged enum S3Op");
}

void Codec<store::S3Op>::write(Out& out, const store::S3Op& op) { tagged::write(out, op); }

Value Codec<store::S3Op>::value(const store::S3Op& op) { return tagged::value(op); }

}  // namespace tb::json

namespace tb::json {
template struct Codec<store::S3Config>;
template struct Codec<store::S3Op::Get>;
template struct Codec<store::S3Op::Head>;
template struct Codec<store::S3Op::Put>;
template struct Codec<store::S3Op::Delete>;
template struct Codec<store::S3Op::List>;
template struct Codec<store::S3Op::CreateMultipart>;
template struct Codec<store::S3Op::UploadPart>;
template struct Codec<store::S3Op::CompleteMultipart>;
template struct Codec<store::S3Op::AbortMultipart>;
template struct Codec<store::SignedRequest>;
}  // namespace tb::json
