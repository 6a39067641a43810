// The quick-search panel: a floating search over the items, called up by a
// global hot key, the tray or the "Quick Search" command. Return copies a
// part of the selected item, then the panel hands the keyboard back to the
// window that had it. Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWindow>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

#include "records.hpp"
#include "shared.hpp"


namespace tb::app {

class AppModel;
class Clipboard;
class Clock;
class HotKey;
class PanelLayer;

class QuickSearch : public QObject, public Shared<QuickSearch> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(QString message READ messageText NOTIFY messageChanged)
    Q_PROPERTY(QString messageSymbol READ messageSymbol NOTIFY messageChanged)
    Q_PROPERTY(QVariantList results READ resultList NOTIFY resultsChanged)

public:
    // What act() copies.
    enum class Part { value, username, code };
    Q_ENUM(Part)

    static constexpr int max_results = 7;
    static constexpr int width = 640;
    static constexpr int height = 470;

    struct Platform {
        AppModel& model;
        Clock& clock;
        Clipboard& clipboard;
        PanelLayer& layer;
    };

    // On the shared model, clock and clipboard and the platform's layer,
    // taken on first need.
    explicit QuickSearch(QObject* parent);
    QuickSearch(Platform platform, QObject* parent);
    ~QuickSearch() override;

    // Puts the instance on other parts, or back on the shared ones with
    // none; the panel and hot key made for the old parts go. For tests of
    // the callers of the shared instance.
    void bind(std::optional<Platform> platform);

    // The panel window over search and model: frameless, on top, clear but
    // for the view's card; none, the failure reported, when it does not load.
    static QWindow* makeView(QuickSearch& search, AppModel& model);
    // Where no compositor blends the panel's clear part with what lies
    // beneath, it would be drawn black: the window is cut to its card,
    // and follows the card's size.
    static void clipToCard(QWindow* panel);

    const QString& query() const { return query_; }
    // Every assignment, even of the same text, selects the first row.
    void setQuery(const QString& query);
    int index() const { return index_; }
    void setIndex(int index);
    const std::optional<QString>& message() const { return message_; }
    QString messageText() const { return message_.value_or(QString()); }
    const QString& messageSymbol() const { return messageSymbol_; }
    QWindow* panel() const { return panel_; }
    const HotKey* hotKey() const { return hotKey_.get(); }
    // The window that had the keyboard when the panel last showed.
    const std::optional<quint64>& previousApp() const { return previousApp_; }
    bool visible() const;

    // Empties the query and message and shows the panel over the window in
    // front.
    Q_INVOKABLE void show();
    // Hides a shown panel; with returnFocus the previous window gets the
    // keyboard back.
    Q_INVOKABLE void close(bool returnFocus);
    // Registers or releases the global hot key; a refused registration
    // leaves none and says nothing.
    void setHotKey(bool enabled);

    // Recent then favourite items for a blank query, else the matches with
    // name-prefix matches first; at most seven.
    QList<Entry> results() const;
    QVariantList resultList() const;
    // Copies a part of entry, or of the selected row when none.
    void act(Part part, const std::optional<Entry>& entry = std::nullopt);
    // A click on a row: copies that row's value, the selection stays.
    Q_INVOKABLE void actOn(int row);

    // A key pressed in the panel; true when it was used.
    bool key(int key, Qt::KeyboardModifiers modifiers);

signals:
    void queryChanged();
    void indexChanged();
    void messageChanged();
    void resultsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> copy(Part part, Entry entry);
    void flash(const QString& text, const QString& symbol = QStringLiteral("checkmark.circle.fill"));
    QCoro::Task<> clearLater(QString text);
    void setMessage(std::optional<QString> text, const QString& symbol);
    void toggle();
    void panelDeactivated();

    Platform& parts();

    std::optional<Platform> parts_;
    QString query_;
    int index_ = 0;
    std::optional<QString> message_;
    QString messageSymbol_ = QStringLiteral("checkmark.circle.fill");
    QPointer<QWindow> panel_;
    // The key filter on the panel, installed with it.
    bool monitor_ = false;
    // The panel has held the keyboard since it was last shown: a focus loss
    // left over from an earlier showing must not hide it.
    bool heldKeyboard_ = false;
    bool wired_ = false;
    std::unique_ptr<HotKey> hotKey_;
    std::optional<quint64> previousApp_;
};

}  // namespace tb::app
