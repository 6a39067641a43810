/*
 * Edits the custom field rows by id for QML. Each change copies fields_, alters the copy and hands
 * it to setFields(), so no row changes behind that setter's back. Ids go out as UUID text without
 * braces, a form QUuid::fromString() reads back.
 */
#include "app_model.hpp"
#include "item_editor.hpp"

namespace tb::app {

QStringList ItemEditorModel::fieldIDs() const {
    QStringList out;
    for (const CustomField& f : fields_) out << f.id.toString(QUuid::WithoutBraces);
    return out;
}

void ItemEditorModel::addField() {
    auto next = fields_;
    next.append(CustomField{});
    setFields(std::move(next));
}

void ItemEditorModel::removeField(const QString& id) {
    auto next = fields_;
    next.removeIf([&](const CustomField& f) { return f.id == QUuid::fromString(id); });
    setFields(std::move(next));
}

CustomField ItemEditorModel::field(const QString& id) const {
    for (const CustomField& f : fields_)
        if (f.id == QUuid::fromString(id)) return f;
    // A miss carries a null id, not whatever id a default CustomField has.
    CustomField none;
    none.id = QUuid();
    return none;
}

void ItemEditorModel::setField(const QString& id, const QString& member, const QString& text) {
    auto next = fields_;
    for (CustomField& f : next) {
        if (f.id != QUuid::fromString(id)) continue;
        if (member == u"name") f.name = text;
        else if (member == u"value") f.value = text;
        else if (member == u"kind") f.kind = text;
    }
    setFields(std::move(next));
}

}  // namespace tb::app
