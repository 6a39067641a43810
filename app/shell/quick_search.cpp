/*
 * Runs the quick-search panel: lists entries for the query, moves a selection through them and
 * copies a field of the chosen one. The hot key calls toggle(), which shows or closes the panel.
 * Key presses reach key() through an event filter, and Enter goes through act() to the copy()
 * coroutine, which reports by message and, on success, closes the panel. Model, clock, clipboard
 * and window layer come from one Platform, reached through parts(), which also connects the
 * signals on first use. Rows are computed anew by every results() call, so an index is checked
 * against a fresh list before use.
 */
#include "quick_search.hpp"

#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPainterPath>
#include <QQuickItem>
#include <QRegion>
#include <QQmlContext>
#include <QQuickView>
#include <QScreen>
#include <QSet>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>

#include "app_model.hpp"
#include "clipboard.hpp"
#include "clock.hpp"
#include "core.hpp"
#include "hot_key.hpp"
#include "item_kind.hpp"
#include "item_prefs.hpp"
#include "qml_windows.hpp"
#include "records.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

using namespace std::chrono_literals;

constexpr auto close_delay = 700ms;
constexpr auto flash_time = 1400ms;
const QString done_symbol = QStringLiteral("checkmark.circle.fill");

// A missing key and a value that is not a string both give an empty string, which copy() treats as
// nothing to copy.
QString text(const QJsonObject& raw, QLatin1String key) {
    const QJsonValue v = raw.value(key);
    return v.isString() ? v.toString() : QString();
}

// The success message's frame around the name, and the failure message's
// tail.
struct Texts {
    QString before;
    QString after;
    QString missing;
};

// The entry's kind matters only for Part::value; the other two parts return before it is read. A
// wifi entry's value is thus called a password and a card's a card number, while an unknown kind
// falls through to the plain wording.
Texts texts(QuickSearch::Part part, const Entry& entry) {
    switch (part) {
    case QuickSearch::Part::username:
        return {QuickSearch::tr("Username of "), QuickSearch::tr(" copied"), QuickSearch::tr(" has no username")};
    case QuickSearch::Part::code:
        return {QuickSearch::tr("Code of "), QuickSearch::tr(" copied"), QuickSearch::tr(" has no two-factor code")};
    case QuickSearch::Part::value:
        break;
    }
    const auto kind = ItemKind::fromRaw(text(entry.raw(), QLatin1String("kind")));
    if (kind && (*kind == ItemKind::password || *kind == ItemKind::wifi || *kind == ItemKind::server))
        return {QuickSearch::tr("Password of "), QuickSearch::tr(" copied"), QuickSearch::tr(" has no password")};
    if (kind && *kind == ItemKind::card)
        return {QuickSearch::tr("Card number of "), QuickSearch::tr(" copied"),
                QuickSearch::tr(" has no card number")};
    return {QuickSearch::tr("Value of "), QuickSearch::tr(" copied"), QuickSearch::tr(" has no value")};
}

}  // namespace

QuickSearch::QuickSearch(QObject* parent) : QObject(parent) {}

// Calling parts() at once connects the signals, so changes in the given model are followed from
// the start; the other constructor leaves this to the first use.
QuickSearch::QuickSearch(Platform platform, QObject* parent) : QObject(parent) {
    parts_.emplace(platform);
    parts();
}

// The hot key goes first, then the panel, whose view was handed a pointer to this object.
QuickSearch::~QuickSearch() {
    hotKey_.reset();
    delete panel_.data();
}

// Swaps the platform and returns to a fresh state. The old signals are disconnected while parts_
// still refers to the old model, and wired_ is cleared so that parts() connects the new one. The
// hot key is released and not taken again here: setHotKey() has to be called once more. With no
// platform given, the next use falls back to the shared objects.
void QuickSearch::bind(std::optional<Platform> platform) {
    hotKey_.reset();
    delete panel_.data();
    monitor_ = false;
    previousApp_.reset();
    if (parts_) {
        disconnect(&parts_->model, nullptr, this, nullptr);
        if (ItemPrefs* prefs = parts_->model.prefs()) disconnect(prefs, nullptr, this, nullptr);
    }
    parts_.reset();
    if (platform) parts_.emplace(*platform);
    wired_ = false;
    setQuery(QString());
    setMessage(std::nullopt, messageSymbol_);
}

QuickSearch::Platform& QuickSearch::parts() {
    if (!parts_) parts_.emplace(Platform{AppModel::shared(), Clock::system(), Clipboard::shared(), PanelLayer::system()});
    // The rows follow the items and the device's preferences.
    if (!wired_) {
        // Guards against connecting twice, which would emit resultsChanged more than once for one
        // change.
        wired_ = true;
        AppModel& model = parts_->model;
        connect(&model, &AppModel::entriesChanged, this, &QuickSearch::resultsChanged);
        connect(&model, &AppModel::phaseChanged, this, &QuickSearch::resultsChanged);
        if (ItemPrefs* prefs = model.prefs()) {
            connect(prefs, &ItemPrefs::recentChanged, this, &QuickSearch::resultsChanged);
            connect(prefs, &ItemPrefs::favoritesChanged, this, &QuickSearch::resultsChanged);
        }
    }
    return *parts_;
}

void QuickSearch::setQuery(const QString& query) {
    const bool changed = query != query_;
    query_ = query;
    // The selection returns to the first row even when the text is unchanged, and does so before
    // the signals, so their listeners already see index 0.
    setIndex(0);
    if (changed) {
        emit queryChanged();
        emit resultsChanged();
    }
}

void QuickSearch::setIndex(int index) {
    if (index == index_) return;
    index_ = index;
    emit indexChanged();
}

void QuickSearch::setMessage(std::optional<QString> text, const QString& symbol) {
    // Callers that clear the message pass the present symbol back, so only the text goes and the
    // symbol stays as it was.
    if (text == message_ && symbol == messageSymbol_) return;
    message_ = std::move(text);
    messageSymbol_ = symbol;
    emit messageChanged();
}

bool QuickSearch::visible() const { return panel_ && panel_->isVisible(); }

QList<Entry> QuickSearch::results() const {
    // parts() may create the platform and connect signals on first use, which a const method could
    // not do directly.
    auto& self = const_cast<QuickSearch&>(*this);
    const AppModel& model = self.parts().model;
    const QList<Entry>& entries = model.entries();
    const QString q = query_.trimmed();
    QList<Entry> out;
    if (!q.isEmpty()) {
        const QString lower = q.toLower();
        QList<Entry> rest;
        for (const Entry& e : entries) {
            if (!e.matches(q)) continue;
            // Matches whose name starts with the query go ahead of the other matches, each group
            // in the model's order. For "git", a matching "GitHub" comes before a matching "My git
            // server", wherever they stand in the model.
            if (text(e.raw(), QLatin1String("name")).toLower().startsWith(lower))
                out.append(e);
            else
                rest.append(e);
        }
        out.append(rest);
    } else if (const ItemPrefs* prefs = model.prefs()) {
        // Maps each id to its position, so the recent entries can be listed in the order of the
        // recent list. Recent ids that no longer have an entry are skipped.
        QHash<QString, qsizetype> at;
        for (qsizetype i = 0; i < entries.size(); ++i) at.insert(entries[i].id(), i);
        const QStringList& recent = prefs->recent();
        const QSet<QString> seen(recent.begin(), recent.end());
        for (const QString& id : recent)
            if (auto it = at.constFind(id); it != at.cend()) out.append(entries[*it]);
        // Favorites follow in the model's order, without those already listed as recent.
        for (const Entry& e : entries)
            if (prefs->favorites().contains(e.id()) && !seen.contains(e.id())) out.append(e);
    }
    // The cut comes last, so prefix matches or recent entries are the ones kept when there are too
    // many.
    if (out.size() > max_results) out.resize(max_results);
    return out;
}

QVariantList QuickSearch::resultList() const {
    QVariantList out;
    for (const Entry& e : results()) out.append(QVariant::fromValue(e));
    return out;
}

QWindow* QuickSearch::makeView(QuickSearch& search, AppModel& model) {
    QQuickView* view = create_view(module_file(QStringLiteral("Shell/QuickSearchView.qml")),
                                   {{"search", QVariant::fromValue(&search)}, {"model", QVariant::fromValue(&model)}},
                                   [](QQuickView& view) {
                                       view.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
                                       // The transparent background needs an alpha channel, and
                                       // the format has to be set before the native window is
                                       // created to take effect.
                                       QSurfaceFormat format = view.format();
                                       format.setAlphaBufferSize(8);
                                       view.setFormat(format);
                                       view.setColor(Qt::transparent);
                                       view.setResizeMode(QQuickView::SizeViewToRootObject);
                                   });
    if (view) view->resize(width, height);
    return view;
}

void QuickSearch::clipToCard(QWindow* panel) {
    auto* view = qobject_cast<QQuickView*>(panel);
    QQuickItem* card = view && view->rootObject() ? view->rootObject()->findChild<QQuickItem*>("card") : nullptr;
    if (!card) return;
    // Cuts the window down to the card's rounded outline, in whole pixels. The cut is absolute, so
    // it is made again whenever the card moves or changes size; the view is the connections'
    // context, so they end with it.
    const auto cut = [view, card] {
        QPainterPath path;
        const qreal radius = card->property("radius").toReal();
        path.addRoundedRect(QRectF(card->x(), card->y(), card->width(), card->height()), radius, radius);
        view->setMask(QRegion(path.toFillPolygon().toPolygon()));
    };
    cut();
    for (auto change : {&QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged,
                        &QQuickItem::heightChanged})
        connect(card, change, view, cut);
}

// Opens the panel with an empty query and no message, making it on first use and keeping it hidden
// between uses. When no panel can be made, this returns with nothing shown.
void QuickSearch::show() {
    Platform& p = parts();
    setQuery(QString());
    setMessage(std::nullopt, messageSymbol_);
    // Before our window takes the keyboard.
    previousApp_ = p.layer.activeWindow();
    if (!panel_) {
        set_panel_views({&QuickSearch::makeView, &QuickSearch::clipToCard});
        panel_ = p.layer.makePanel(*this, p.model);
        // Reported where it was made.
        if (!panel_) return;
        connect(panel_, &QWindow::activeChanged, this, [this] {
            if (!panel_) return;
            // Losing activity counts only after the panel has held the keyboard; a panel that is
            // shown but not yet active must not be closed for it.
            if (panel_->isActive())
                heldKeyboard_ = true;
            else if (heldKeyboard_)
                spawn(this, [this] { panelDeactivated(); });
        });
        p.layer.watchKeyboard(*panel_, [this] { heldKeyboard_ = true; });
    }
    // The filter is installed once per panel; bind() clears the flag together with the panel.
    if (!monitor_) {
        panel_->installEventFilter(this);
        monitor_ = true;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // Centred across the available area, with the top a fifth of the way down: on an area 1080
        // high starting at 0, y is 216.
        panel_->setPosition(area.x() + area.width() / 2 - width / 2, area.y() + int(area.height() * 0.2));
    }
    // Cleared before showing, so that keyboard focus held during an earlier opening does not count
    // for this one.
    heldKeyboard_ = false;
    panel_->show();
    panel_->raise();
    panel_->requestActivate();
}

void QuickSearch::panelDeactivated() {
    // Losing the keyboard to a click elsewhere: the focus stays there.
    if (!visible() || !heldKeyboard_ || panel_->isActive()) return;
    panel_->hide();
    previousApp_.reset();
}

// Does nothing when the panel is already hidden, so a delayed close after a copy is harmless if
// Escape came first. Focus goes back only to a window that is not one of ours, and the remembered
// window is forgotten either way.
void QuickSearch::close(bool returnFocus) {
    if (!visible()) return;
    panel_->hide();
    if (returnFocus && previousApp_ && !parts().layer.ours(*previousApp_)) parts().layer.activate(*previousApp_);
    previousApp_.reset();
}

void QuickSearch::toggle() {
    if (visible())
        close(true);
    else
        show();
}

void QuickSearch::setHotKey(bool enabled) {
    // The old grab is released before a new one is asked for, so the two never compete for the
    // same key.
    hotKey_.reset();
    if (!enabled) return;
    QPointer self(this);
    hotKey_ = parts().layer.grab([self] {
        if (self) self->toggle();
    });
}

bool QuickSearch::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::KeyPress) {
        auto* press = static_cast<QKeyEvent*>(event);
        // True swallows the key press; false lets it travel on to the panel's items, which is how
        // ordinary typing gets through.
        return key(press->key(), press->modifiers());
    }
    return QObject::eventFilter(watched, event);
}

bool QuickSearch::key(int key, Qt::KeyboardModifiers modifiers) {
    // Caps Lock never shows in Qt's modifiers; the keypad flag is dropped
    // here.
    const auto mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        AppModel& model = parts().model;
        // Until the model is unlocked, Enter asks for the unlock whatever modifiers are held, and
        // copies nothing.
        if (model.phase() != AppModel::Phase::Unlocked) {
            spawn(this, [model = QPointer(&model)] {
                if (model) model->unlock();
            });
            return true;
        }
        // The modifiers must match exactly: Shift with Enter copies the username, while Ctrl or
        // Shift and Alt together are left unhandled.
        if (mods == Qt::NoModifier)
            act(Part::value);
        else if (mods == Qt::ShiftModifier)
            act(Part::username);
        else if (mods == Qt::AltModifier)
            act(Part::code);
        else
            return false;
        return true;
    }
    case Qt::Key_Escape:
        close(true);
        return true;
    case Qt::Key_Down: {
        // With three rows last is 2, so Down stops there; with none it is 0, and act() then finds
        // no row and returns.
        const int last = std::max(int(results().size()) - 1, 0);
        setIndex(std::min(index_ + 1, last));
        return true;
    }
    case Qt::Key_Up:
        setIndex(std::max(index_ - 1, 0));
        return true;
    default:
        return false;
    }
}

// Without an entry the selected row is used, provided the index still fits the current list. The
// entry is copied into the coroutine's closure, so a list that changes afterwards cannot redirect
// the copy to another row.
void QuickSearch::act(Part part, const std::optional<Entry>& entry) {
    std::optional<Entry> target = entry;
    if (!target) {
        const QList<Entry> rows = results();
        if (index_ < 0 || index_ >= rows.size()) return;
        target = rows[index_];
    }
    spawn(this, [self = QPointer(this), part, target = *target] {
        if (self) self->copy(part, target);
    });
}

void QuickSearch::actOn(int row) {
    const QList<Entry> rows = results();
    if (row >= 0 && row < rows.size()) act(Part::value, rows[row]);
}

// The entry is taken by value because raw refers into it and is used across the awaits; a
// reference to the caller's entry could be gone by then. After each await, self is tested before
// any member is touched.
QCoro::Task<> QuickSearch::copy(Part part, Entry entry) {
    QPointer self(this);
    const QJsonObject& raw = entry.raw();
    const QString name = text(raw, QLatin1String("name"));
    const Texts t = texts(part, entry);
    QString copied;
    switch (part) {
    case Part::value:
        copied = text(raw, QLatin1String("value"));
        break;
    case Part::username:
        copied = text(raw, QLatin1String("username"));
        break;
    case Part::code:
        // The code is not stored in the entry but asked of the core, and only when has_totp is
        // exactly true; otherwise copied stays empty and the missing text is shown.
        if (raw.value(QLatin1String("has_totp")) == QJsonValue(true)) {
            // Named: g++ 12 fumbles temporaries in a co_await's operands.
            QString method = QStringLiteral("secrets_totp");
            QJsonObject params{{QLatin1String("vault"), entry.vault().id}, {QLatin1String("name"), name}};
            const auto reply = co_await Core::call(std::move(method), std::move(params));
            if (!self) co_return;
            if (reply) copied = text(reply->toObject(), QLatin1String("code"));
        }
        break;
    }
    if (copied.isEmpty()) {
        flash(name + t.missing);
        co_return;
    }
    Platform& p = parts();
    p.clipboard.copy(copied);
    // Reached only after something was copied, so a failed attempt does not count as use.
    if (ItemPrefs* prefs = p.model.prefs()) prefs->used(entry.id());
    setMessage(t.before + name + t.after, done_symbol);
    // Leaves the success message readable for 700 ms before the panel closes and hands the focus
    // back.
    co_await p.clock.sleep(close_delay);
    if (self) close(true);
}

void QuickSearch::flash(const QString& text, const QString& symbol) {
    setMessage(text, symbol);
    // Not awaited: the message appears at once and the coroutine clears it later by itself.
    clearLater(text);
}

QCoro::Task<> QuickSearch::clearLater(QString text) {
    QPointer self(this);
    co_await parts().clock.sleep(flash_time);
    // Compares the text after the wait, so a different message set in the meantime, such as a
    // successful copy, is left standing.
    if (self && message_ == text) setMessage(std::nullopt, messageSymbol_);
}

}  // namespace tb::app
