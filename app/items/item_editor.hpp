// ItemEditorModel: the item editor's state for one EditorTarget. load()
// fills it once from the item or a new item's defaults; the signature of
// what the user can edit decides the owner's dirty flag; save() sends one
// "secrets_set", and generateKey() has the core make and store an Ed25519
// key under the typed name. A finished save or key reports the item's id
// through saved(). Main thread only; one per editor page.
#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <span>

#include "app_error.hpp"
#include "app_model.hpp"
#include "editor_target.hpp"
#include "item_kind.hpp"
#include "model_records.hpp"
#include "records.hpp"
#include "tasks.hpp"

namespace tb::app {

class AppModel;
class ItemEditorModel;

// The last strength rating of the value.
class EditorStrength {
    Q_GADGET
    QML_VALUE_TYPE(editorStrength)
    Q_PROPERTY(int score MEMBER score)
    Q_PROPERTY(QString label MEMBER label)

public:
    int score = 0;
    QString label;

    bool operator==(const EditorStrength&) const = default;
};

// The item just saved and another item holding the same value.
class EditorDuplicate {
    Q_GADGET
    QML_VALUE_TYPE(editorDuplicate)
    Q_PROPERTY(QString saved MEMBER saved)
    Q_PROPERTY(QString id READ id)
    Q_PROPERTY(QString vaultID READ vaultID)
    Q_PROPERTY(QString vault READ vault)
    Q_PROPERTY(QString name READ name)

public:
    QString saved;
    Duplicate other;

    QString id() const { return other.id; }
    QString vaultID() const { return other.vaultID; }
    QString vault() const { return other.vault; }
    QString name() const { return other.name; }

    bool operator==(const EditorDuplicate&) const = default;
};

// One field key of the editor as a text QML reads and writes: "value" and
// "username" are the item's own, any other key a member of its details.
class ItemEditorBinding : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    ItemEditorBinding(ItemEditorModel& editor, QString key);

    const QString& key() const { return key_; }
    QString text() const;
    void setText(const QString& text);
    // The editor's state changed: signals when this key's text did.
    void refresh();

signals:
    void textChanged();

private:
    ItemEditorModel& editor_;
    const QString key_;
    QString shown_;
};

class ItemEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* model READ modelObject WRITE setModel NOTIFY modelChanged)
    // An EditorTarget; anything else is ignored.
    Q_PROPERTY(QVariant target READ targetValue WRITE setTargetValue NOTIFY targetChanged)
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)
    Q_PROPERTY(bool titleFocused READ titleFocused WRITE setTitleFocused NOTIFY titleFocusedChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY initialChanged)
    Q_PROPERTY(bool generating READ generating WRITE setGenerating NOTIFY generatingChanged)
    // An EditorStrength, or undefined.
    Q_PROPERTY(QVariant strength READ strengthValue NOTIFY strengthChanged)
    Q_PROPERTY(tb::app::ItemKind kind READ kind NOTIFY kindChanged)
    // A Vault, or undefined.
    Q_PROPERTY(QVariant vault READ vaultValue NOTIFY vaultChanged)
    // An EditorDuplicate, or undefined; writing anything else clears it.
    Q_PROPERTY(QVariant duplicate READ duplicateValue WRITE setDuplicateValue NOTIFY duplicateChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    // "" for none.
    Q_PROPERTY(QString iconHost READ iconHostText WRITE setIconHostText NOTIFY iconHostChanged)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY noteChanged)
    Q_PROPERTY(QString holder READ holder WRITE setHolder NOTIFY holderChanged)
    Q_PROPERTY(QString expiry READ expiry WRITE setExpiry NOTIFY expiryChanged)
    Q_PROPERTY(QString cvv READ cvv WRITE setCvv NOTIFY cvvChanged)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY pinChanged)
    // Texts by key.
    Q_PROPERTY(QVariantMap identity READ identityMap WRITE setIdentityMap NOTIFY identityChanged)
    Q_PROPERTY(QVariantMap details READ detailMap WRITE setDetailMap NOTIFY detailsChanged)
    // CustomField values.
    Q_PROPERTY(QVariantList fields READ fieldList WRITE setFieldList NOTIFY fieldsChanged)
    Q_PROPERTY(QString totpInput READ totpInput WRITE setTotpInput NOTIFY totpInputChanged)
    // A text, or null or undefined for none.
    Q_PROPERTY(QVariant totp READ totpValue WRITE setTotpValue NOTIFY totpChanged)
    Q_PROPERTY(bool hasTotp READ hasTotp WRITE setHasTotp NOTIFY hasTotpChanged)
    Q_PROPERTY(bool showValue READ showValue WRITE setShowValue NOTIFY showValueChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // "" for none.
    Q_PROPERTY(QString problem READ problemText NOTIFY problemChanged)
    Q_PROPERTY(bool needsName READ needsName WRITE setNeedsName NOTIFY needsNameChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // Maps with "key" and "label", in display order.
    Q_PROPERTY(QVariantList identityKeys READ identityKeyList CONSTANT)

    Q_PROPERTY(QString signature READ signature NOTIFY signatureChanged)
    // Vaults.
    Q_PROPERTY(QVariantList places READ placeList NOTIFY placesChanged)
    Q_PROPERTY(QString placeID READ placeID NOTIFY vaultChanged)
    Q_PROPERTY(QString namePrompt READ namePrompt NOTIFY kindChanged)
    Q_PROPERTY(bool isVariable READ isVariable NOTIFY nameChanged)
    // The website a login's name suggests while its url is blank, else "".
    Q_PROPERTY(QString suggestedSite READ suggestedSiteText NOTIFY suggestedSiteChanged)
    // The custom fields' ids in order; signals only when rows come or go.
    Q_PROPERTY(QStringList fieldIDs READ fieldIDs NOTIFY fieldIDsChanged)

public:
    // An identity row: the core's key and the English source of its label.
    struct IdentityKey {
        const char* key;
        const char* label;
    };
    static const std::span<const IdentityKey> identityKeys;
    // Between neighbouring parts of the signature.
    static constexpr QChar separator{0x0001};

    explicit ItemEditorModel(QObject* parent = nullptr);
    ~ItemEditorModel() override;

    QObject* modelObject() const;
    AppModel* model() const { return model_; }
    void setModel(QObject* model);
    const EditorTarget& target() const { return target_; }
    // Also gives iconHost its starting value until load() has run.
    void setTarget(const EditorTarget& target);
    QVariant targetValue() const { return QVariant::fromValue(target_); }
    void setTargetValue(const QVariant& target);

    bool dirty() const { return dirty_; }
    void setDirty(bool dirty);
    bool titleFocused() const { return titleFocused_; }
    void setTitleFocused(bool on);
    const QString& initial() const { return initial_; }
    bool generating() const { return generating_; }
    void setGenerating(bool on);
    const std::optional<EditorStrength>& strength() const { return strength_; }
    QVariant strengthValue() const;
    void setStrength(std::optional<EditorStrength> strength);
    ItemKind kind() const { return kind_; }
    const std::optional<Vault>& vault() const { return vault_; }
    QVariant vaultValue() const;
    const std::optional<EditorDuplicate>& duplicate() const { return duplicate_; }
    QVariant duplicateValue() const;
    void setDuplicate(std::optional<EditorDuplicate> duplicate);
    void setDuplicateValue(const QVariant& duplicate);
    const QString& name() const { return name_; }
    void setName(const QString& name);
    const QString& username() const { return username_; }
    void setUsername(const QString& username);
    const QString& value() const { return value_; }
    void setValue(const QString& value);
    const QString& url() const { return url_; }
    void setUrl(const QString& url);
    const std::optional<QString>& iconHost() const { return iconHost_; }
    QString iconHostText() const { return iconHost_.value_or(QString()); }
    void setIconHost(std::optional<QString> host);
    void setIconHostText(const QString& host);
    const QString& note() const { return note_; }
    void setNote(const QString& note);
    const QString& holder() const { return holder_; }
    void setHolder(const QString& holder);
    const QString& expiry() const { return expiry_; }
    void setExpiry(const QString& expiry);
    const QString& cvv() const { return cvv_; }
    void setCvv(const QString& cvv);
    const QString& pin() const { return pin_; }
    void setPin(const QString& pin);
    const QMap<QString, QString>& identity() const { return identity_; }
    QVariantMap identityMap() const;
    void setIdentity(QMap<QString, QString> identity);
    void setIdentityMap(const QVariantMap& identity);
    const QMap<QString, QString>& details() const { return details_; }
    QVariantMap detailMap() const;
    void setDetails(QMap<QString, QString> details);
    void setDetailMap(const QVariantMap& details);
    const QList<CustomField>& fields() const { return fields_; }
    QVariantList fieldList() const;
    void setFields(QList<CustomField> fields);
    void setFieldList(const QVariantList& fields);
    const QString& totpInput() const { return totpInput_; }
    void setTotpInput(const QString& input);
    const std::optional<QString>& totp() const { return totp_; }
    QVariant totpValue() const;
    void setTotp(std::optional<QString> totp);
    void setTotpValue(const QVariant& totp);
    bool hasTotp() const { return hasTotp_; }
    void setHasTotp(bool has);
    bool showValue() const { return showValue_; }
    void setShowValue(bool on);
    bool busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }
    QString problemText() const { return problem_.value_or(QString()); }
    bool needsName() const { return needsName_; }
    void setNeedsName(bool on);
    bool ready() const { return ready_; }
    static QVariantList identityKeyList();

    // Fills the state from the target, once.
    Q_INVOKABLE void load();
    // Every part the user can edit, joined by U+0001.
    const QString& signature() const { return signature_; }
    // The model's vaults but those the user may only read.
    QList<Vault> places() const;
    QVariantList placeList() const;
    QString placeID() const { return vault_ ? vault_->id : QString(); }
    // Files a new item in the place with that id; any other id does nothing.
    Q_INVOKABLE void pick(const QString& vaultID);
    // The same object for the same key, owned by the editor.
    Q_INVOKABLE tb::app::ItemEditorBinding* binding(const QString& key);
    QString namePrompt() const;
    // The name as typed is an ASCII identifier.
    bool isVariable() const;

    // ---- saving (item_editor_save.cpp) ----

    // True with a name; otherwise shows the missing-name warning and puts
    // the focus on the name field.
    bool nameGiven();
    // What "secrets_set" is sent for the state as it stands.
    QJsonObject saveArguments() const;
    QCoro::Task<> save();
    // Files the other item in this vault instead of the one just saved.
    QCoro::Task<> useDuplicate(QString savedID, Duplicate other);
    // The sentence for a failed item write into that vault under that
    // name; workspace codes speak of that workspace (may be none).
    static QString explain(const AppError& error, const Vault& vault, const QString& name,
                           const Workspace* in = nullptr);
    // The form's Save, the duplicate alert's Add That Item (with the held
    // pair) and Generate a New Key.
    Q_INVOKABLE void startSave();
    Q_INVOKABLE void startUseDuplicate();
    Q_INVOKABLE void startGenerateKey();

    // ---- SSH keys (item_editor_key.cpp) ----

    // Has the core make and file a new Ed25519 key under the trimmed name.
    QCoro::Task<> generateKey();

    // ---- the form's tasks and helpers (item_editor_form.cpp) ----

    // The form is on screen: rates the value and finds the site's icon now
    // and after every change, each as a keyed task; clears the missing-name
    // warning once a name is typed.
    Q_INVOKABLE void follow();
    // Rates the value of a login, Wi-Fi network or server after 0.25 s;
    // a cancelled run changes nothing, also after the core's reply.
    QCoro::Task<> rate(CancelToken cancel = {});
    // The site of the url as the icon's host, 0.7 s after the last change;
    // no site clears it at once.
    QCoro::Task<> findIcon(CancelToken cancel = {});
    // The generator's password: the value, shown, and the popup closed.
    Q_INVOKABLE void useGenerated(const QString& password);
    // The duplicate alert's pair as a map of its own ("saved", "id",
    // "vaultID", "vault", "name"), undefined for none; Add That Item runs
    // on the map the alert showed.
    Q_INVOKABLE QVariant duplicateCopy() const;
    Q_INVOKABLE void startUseDuplicateOf(const QVariantMap& pair);
    // The alert's question about the other item.
    Q_INVOKABLE QString duplicateQuestion(const QString& vault, const QString& name) const;
    // A stored day as {year, month (1-12), day}, or undefined.
    Q_INVOKABLE QVariant day(const QString& text) const;
    Q_INVOKABLE QString dayText(int year, int month, int day) const;
    // Today on the model's clock in the device's time zone, stored form.
    Q_INVOKABLE QString today() const;
    // The raw names of the loaded "ssh_key" items, in the model's order.
    Q_INVOKABLE QStringList sshKeyNames() const;
    // For a login whose url is blank, the site KnownSites suggests for its
    // name (item_editor_site.cpp).
    std::optional<QString> suggestedSite() const;
    QString suggestedSiteText() const { return suggestedSite().value_or(QString()); }

    // ---- the More Fields rows (item_editor_fields.cpp) ----
    QStringList fieldIDs() const;
    // Appends a new "text" row.
    Q_INVOKABLE void addField();
    // Drops the row with that id; the others keep their order.
    Q_INVOKABLE void removeField(const QString& id);
    // The row with that id, or an empty field.
    Q_INVOKABLE tb::app::CustomField field(const QString& id) const;
    // Sets the row's "name", "value" or "kind".
    Q_INVOKABLE void setField(const QString& id, const QString& member, const QString& text);

signals:
    void suggestedSiteChanged();
    void fieldIDsChanged();
    void modelChanged();
    void targetChanged();
    void dirtyChanged();
    void titleFocusedChanged();
    void initialChanged();
    void generatingChanged();
    void strengthChanged();
    void kindChanged();
    void vaultChanged();
    void duplicateChanged();
    void nameChanged();
    void usernameChanged();
    void valueChanged();
    void urlChanged();
    void iconHostChanged();
    void noteChanged();
    void holderChanged();
    void expiryChanged();
    void cvvChanged();
    void pinChanged();
    void identityChanged();
    void detailsChanged();
    void fieldsChanged();
    void totpInputChanged();
    void totpChanged();
    void hasTotpChanged();
    void showValueChanged();
    void busyChanged();
    void problemChanged();
    void needsNameChanged();
    void readyChanged();
    void signatureChanged();
    void placesChanged();
    // The work is done: the item with that id is the one to show.
    void saved(const QString& id);
    // The user leaves the form.
    void cancel();

private:
    friend class ItemEditorBinding;

    void setKind(ItemKind kind);
    void setVault(std::optional<Vault> vault);
    void setBusy(bool on);
    void setProblem(std::optional<QString> problem);
    void setReady(bool on);
    // After a change of an edited value: the signature, dirty and the
    // bindings follow.
    void edited();
    QString makeSignature() const;
    QString explainHere(const AppError& error, const QString& name) const;
    // Re-reads the items after a change, turning the sync off first when
    // nobody is signed in.
    static QCoro::Task<> reread(QPointer<AppModel> model);

    QPointer<AppModel> model_;
    QMetaObject::Connection vaultsWatch_;
    EditorTarget target_;
    bool dirty_ = false;
    bool titleFocused_ = false;
    QString initial_;
    bool generating_ = false;
    std::optional<EditorStrength> strength_;
    ItemKind kind_ = ItemKind::password;
    std::optional<Vault> vault_;
    std::optional<EditorDuplicate> duplicate_;
    QString name_;
    QString username_;
    QString value_;
    QString url_;
    std::optional<QString> iconHost_;
    QString note_;
    QString holder_;
    QString expiry_;
    QString cvv_;
    QString pin_;
    QMap<QString, QString> identity_;
    QMap<QString, QString> details_;
    QList<CustomField> fields_;
    QString totpInput_;
    std::optional<QString> totp_;
    bool hasTotp_ = false;
    bool showValue_ = false;
    bool busy_ = false;
    std::optional<QString> problem_;
    bool needsName_ = false;
    bool ready_ = false;

    QString signature_;
    QHash<QString, ItemEditorBinding*> bindings_;
    bool following_ = false;
    KeyedTask rating_;
    KeyedTask icon_;
};

}  // namespace tb::app
