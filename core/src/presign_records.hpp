// The records that pass through a presigner: the operations a store asks
// for, the ready-to-send requests it answers with, and the settings of an own
// S3-compatible service. Light enough for the records that embed them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "b64.hpp"  // Codec<SecretString>
#include "crypto.hpp"
#include "json.hpp"

namespace tb::store {

struct S3Config {
    std::string endpoint;  // "http" or "https" with a host
    std::string region;
    std::string bucket;
    std::string prefix;
    std::string access_key;
    crypto::SecretString secret_key;
    bool path_style = false;  // bucket as the first path segment, else as the host's first label

    friend bool operator==(const S3Config&, const S3Config&) = default;
    static constexpr std::string_view json_name = "S3Config";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("endpoint", &S3Config::endpoint),     req("region", &S3Config::region),
                          req("bucket", &S3Config::bucket),         req("prefix", &S3Config::prefix),
                          req("access_key", &S3Config::access_key), req("secret_key", &S3Config::secret_key),
                          def("path_style", &S3Config::path_style)};
    }
};

// One object operation; its JSON is tagged by "op". Keys are the store's
// own keys: the presigner adds its prefix.
struct S3Op {
#define TB_S3OP(NAME, TAG, ...)                                              \
    static constexpr std::string_view json_name = #NAME;                     \
    static constexpr std::string_view op = TAG;                              \
    friend bool operator==(const NAME&, const NAME&) = default;              \
    static constexpr auto json_fields() {                                    \
        using namespace json;                                                \
        return std::tuple{__VA_ARGS__};                                      \
    }
    struct Get {
        std::string key;
        TB_S3OP(Get, "get", req("key", &Get::key))
    };
    struct Head {
        std::string key;
        TB_S3OP(Head, "head", req("key", &Head::key))
    };
    struct Put {
        std::string key;
        std::uint64_t size = 0;
        TB_S3OP(Put, "put", req("key", &Put::key), req("size", &Put::size))
    };
    struct Delete {
        std::string key;
        TB_S3OP(Delete, "delete", req("key", &Delete::key))
    };
    struct List {
        std::string prefix;
        std::optional<std::string> continuation;  // null for the first page
        TB_S3OP(List, "list", req("prefix", &List::prefix), opt("continuation", &List::continuation))
    };
    struct CreateMultipart {
        std::string key;
        TB_S3OP(CreateMultipart, "create_multipart", req("key", &CreateMultipart::key))
    };
    struct UploadPart {
        std::string key;
        std::string upload_id;
        std::uint16_t part = 0;
        std::uint64_t size = 0;
        TB_S3OP(UploadPart, "upload_part", req("key", &UploadPart::key), req("upload_id", &UploadPart::upload_id),
                req("part", &UploadPart::part), req("size", &UploadPart::size))
    };
    struct CompleteMultipart {
        std::string key;
        std::string upload_id;
        std::vector<std::string> etags;  // in part order
        TB_S3OP(CompleteMultipart, "complete_multipart", req("key", &CompleteMultipart::key),
                req("upload_id", &CompleteMultipart::upload_id), req("etags", &CompleteMultipart::etags))
    };
    struct AbortMultipart {
        std::string key;
        std::string upload_id;
        TB_S3OP(AbortMultipart, "abort_multipart", req("key", &AbortMultipart::key),
                req("upload_id", &AbortMultipart::upload_id))
    };
#undef TB_S3OP
    using Variant = std::variant<Get, Head, Put, Delete, List, CreateMultipart, UploadPart, CompleteMultipart, AbortMultipart>;
    Variant v;

    template <class Alt>
        requires std::is_constructible_v<Variant, Alt>
    S3Op(Alt alt) : v(std::move(alt)) {}
    S3Op() = default;
    friend bool operator==(const S3Op&, const S3Op&) = default;
};

struct SignedRequest {
    std::string method;  // "GET", "HEAD", "PUT", "DELETE" or "POST"
    std::string url;     // authentication included
    std::optional<std::string> body;  // only a multipart completion has one
    std::string strip_prefix;  // removed from the front of listed keys

    friend bool operator==(const SignedRequest&, const SignedRequest&) = default;
    static constexpr std::string_view json_name = "SignedRequest";
    static constexpr auto json_fields() {
        using namespace json;
        return std::tuple{req("method", &SignedRequest::method), req("url", &SignedRequest::url),
                          opt("body", &SignedRequest::body), req("strip_prefix", &SignedRequest::strip_prefix)};
    }
};

// Leading "/" removed; a non-empty rest ends in exactly the "/" it has or one
// added; inner slashes kept.
std::string normalise_prefix(std::string_view prefix);

// <CompleteMultipartUpload> with one <Part><ETag/><PartNumber/></Part> per
// tag, numbered from 1; no declaration, namespace or whitespace.
std::string completion_xml(const std::vector<std::string>& etags);

}  // namespace tb::store

namespace tb::json {
// The variant's own members after its "op" tag.
template <>
struct Codec<store::S3Op> {
    static Result<store::S3Op> read(Cursor& c);
    static void write(Out& out, const store::S3Op& op);
    static Value value(const store::S3Op& op);
};
}  // namespace tb::json

// Record codecs, instantiated once in presign.cpp.
namespace tb::json {
extern template struct Codec<store::S3Config>;
extern template struct Codec<store::S3Op::Get>;
extern template struct Codec<store::S3Op::Head>;
extern template struct Codec<store::S3Op::Put>;
extern template struct Codec<store::S3Op::Delete>;
extern template struct Codec<store::S3Op::List>;
extern template struct Codec<store::S3Op::CreateMultipart>;
extern template struct Codec<store::S3Op::UploadPart>;
extern template struct Codec<store::S3Op::CompleteMultipart>;
extern template struct Codec<store::S3Op::AbortMultipart>;
extern template struct Codec<store::SignedRequest>;
}  // namespace tb::json
