#include "autofill/item_ref.hpp"

namespace tb::autofill {

std::string ItemRef::encode() const {
    std::string out;
    out.reserve(2 * ids::text_len + 2 + name.size());
    ids::append(out, project.bytes);
    out += '/';
    ids::append(out, env.bytes);
    out += '/';
    out += name;
    return out;
}

Result<ItemRef> ItemRef::decode(std::string_view text) {
    auto first = text.find('/');
    if (first == std::string_view::npos) return fail(Error::Kind::Format, "bad item id");
    auto second = text.find('/', first + 1);
    if (second == std::string_view::npos) return fail(Error::Kind::Format, "bad item id");
    auto project = ProjectId::parse(text.substr(0, first));
    if (!project) return fail(Error::Kind::Format, "bad project id");
    auto env = EnvId::parse(text.substr(first + 1, second - first - 1));
    if (!env) return fail(Error::Kind::Format, "bad env id");
    return ItemRef{std::string(text.substr(second + 1)), *project, *env};
}

}  // namespace tb::autofill
