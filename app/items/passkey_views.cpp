/*
 * Produces the texts for a stored passkey and runs its detail page through to deletion. Free
 * functions build the subtitle, rows and dialog texts from a passkey, and the two QML-facing
 * classes wrap them. Values arriving from QML are checked for their exact type before use.
 * Confirming the dialog closes it, waits for the app model to delete, and then signals the page.
 */
#include "passkey_views.hpp"

#include <QCoreApplication>
#include <QStringList>
#include <QVariantMap>

#include "app_model.hpp"
#include "dates.hpp"

namespace tb::app {
namespace passkey_text {
namespace {

// The context must equal the one in the QT_TRANSLATE_NOOP markers, which only mark the text for
// extraction; the lookup happens here at run time.
QString tr_passkey(const char* text) { return QCoreApplication::translate("PasskeyViews", text); }

}  // namespace

QString subtitle(const Passkey& passkey) {
    QStringList parts;
    if (!passkey.userName.isEmpty()) parts << passkey.userName;
    if (passkey.createdAt)
        parts << tr_passkey(QT_TRANSLATE_NOOP("PasskeyViews", "Created %1"))
                     .arg(DateStyles::abbreviatedDate(DateStyles::localDay(*passkey.createdAt)));
    return parts.join(QStringLiteral(" · "));
}

QList<Row> rows(const Passkey& passkey) {
    QList<Row> out;
    // The stored site has no scheme, so the link adds one while the visible value stays bare.
    if (!passkey.site.isEmpty())
        out.append({tr_passkey(QT_TRANSLATE_NOOP("PasskeyViews", "Website")), passkey.site,
                    QStringLiteral("https://") + passkey.site});
    if (!passkey.userName.isEmpty())
        out.append({tr_passkey(QT_TRANSLATE_NOOP("PasskeyViews", "User Name")), passkey.userName, {}});
    // Skipped when it would only repeat the user name row.
    if (!passkey.displayName.isEmpty() && passkey.displayName != passkey.userName)
        out.append({tr_passkey(QT_TRANSLATE_NOOP("PasskeyViews", "Display Name")), passkey.displayName, {}});
    if (passkey.createdAt)
        out.append({tr_passkey(QT_TRANSLATE_NOOP("PasskeyViews", "Created")),
                    DateStyles::abbreviatedDateTime(*passkey.createdAt), {}});
    return out;
}

QString deleteTitle(const QString& site) {
    // The site is filled in after translation, so a translation can put %1 wherever its grammar
    // needs it.
    return tr_passkey(QT_TRANSLATE_NOOP("PasskeyViews", "Delete the passkey for %1?")).arg(site);
}

QString deleteMessage(const QString& site) {
    return tr_passkey(QT_TRANSLATE_NOOP(
                          "PasskeyViews",
                          "You won't be able to sign in to %1 with it from any of your devices. This can't be undone."))
        .arg(site);
}

}  // namespace passkey_text

QString PasskeyText::subtitle(const QVariant& passkey) const {
    if (passkey.metaType() != QMetaType::fromType<Passkey>()) return {};
    return passkey_text::subtitle(passkey.value<Passkey>());
}

PasskeyDetailModel::PasskeyDetailModel(QObject* parent) : QObject(parent) {}

QObject* PasskeyDetailModel::modelObject() const { return model_; }

void PasskeyDetailModel::setModel(QObject* model) {
    // The cast gives null for an object of another type, so setting one clears the model.
    auto* next = qobject_cast<AppModel*>(model);
    if (next == model_) return;
    model_ = next;
    emit modelChanged();
}

void PasskeyDetailModel::setPasskeyValue(const QVariant& passkey) {
    // A value of another type becomes an empty passkey, which clears the page instead of leaving
    // the previous one showing.
    Passkey next = passkey.metaType() == QMetaType::fromType<Passkey>() ? passkey.value<Passkey>() : Passkey{};
    if (next == passkey_) return;
    passkey_ = std::move(next);
    emit passkeyChanged();
}

QVariantList PasskeyDetailModel::rowList() const {
    QVariantList out;
    for (const passkey_text::Row& r : passkey_text::rows(passkey_))
        out.append(QVariantMap{
            {QStringLiteral("label"), r.label}, {QStringLiteral("value"), r.value}, {QStringLiteral("link"), r.link}});
    return out;
}

void PasskeyDetailModel::setConfirmDelete(bool on) {
    if (on == confirmDelete_) return;
    confirmDelete_ = on;
    emit confirmDeleteChanged();
}

void PasskeyDetailModel::remove() {
    setConfirmDelete(false);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    deletePasskey();
}

QCoro::Task<> PasskeyDetailModel::deletePasskey() {
    // The page, and this object with it, may be gone by the time the deletion finishes, so members
    // must not be touched after the wait without checking self.
    QPointer self(this);
    QPointer<AppModel> model = model_;
    // The model never throws: a failure lands in its error, or for
    // "locked" locks it.
    if (model) co_await model->deletePasskey(passkey_);
    // Also reached when no model is set, in which case nothing was deleted.
    if (self) emit deleted();
}

}  // namespace tb::app
