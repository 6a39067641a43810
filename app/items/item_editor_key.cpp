// A new SSH key made and filed by the core under the typed name; the
// private key never passes through the form.
#include "app_model.hpp"
#include "core.hpp"
#include "item_editor.hpp"
#include "text.hpp"

namespace tb::app {

QCoro::Task<> ItemEditorModel::generateKey() {
    if (busy_) co_return;
    if (!vault_ || !model_) co_return;
    if (!nameGiven()) co_return;
    QPointer self(this);
    QPointer model = model_;
    setBusy(true);
    // The same trimming as a save's, so the name sent is the name looked up.
    const QString name = text::trimBlank(name_);
    const Vault vault = *vault_;

    // No "comment": the core's own is the name and " (tambrel)".
    QString method = QStringLiteral("devtools_ssh_generate");
    QJsonObject params{{QLatin1String("name"), name}, {QLatin1String("vault"), vault.id}};
    const auto made = co_await Core::call(std::move(method), std::move(params));
    if (!made) {
        if (!self) co_return;
        setProblem(explainHere(made.error(), name));
        setBusy(false);
        co_return;
    }
    co_await reread(model);
    if (!self) co_return;
    setDirty(false);
    const std::optional<QString> found = model ? model->entryID(vault.id, name) : std::nullopt;
    emit saved(found.value_or(vault.id + QLatin1Char('/') + name));
    if (self) setBusy(false);
}

}  // namespace tb::app
