/*
 * Offers a website for a password item whose URL is still blank, looked up from its name.
 */
#include "item_editor.hpp"
#include "app_model.hpp"
#include "known_sites.hpp"
#include "text.hpp"

namespace tb::app {

std::optional<QString> ItemEditorModel::suggestedSite() const {
    if (kind_ != ItemKind::password || !text::trimBlank(url_).isEmpty()) return std::nullopt;
    return KnownSites::suggestion(name_);
}

}  // namespace tb::app
