/*
 * Keeps one tray icon in step with the stored setting and fills its menu for the model's phase.
 * install() applies the setting once and then follows its changes through update(), which creates
 * or deletes the icon. The menu outlives the icon: it is made once in the constructor, lent to
 * whichever icon exists, and refilled by rebuild() just before it opens. Menu entries reach the
 * rest of the program through MainWindow, QuickSearch, the model and request_quit.
 */
#include "menu_bar_item.hpp"

#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "app_model.hpp"
#include "main_window.hpp"
#include "quitting.hpp"
#include "quick_search.hpp"
#include "settings.hpp"
#include "tasks.hpp"

namespace tb::app {
namespace {

const QString setting = QStringLiteral("menuBarItem");

QPixmap mark(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 22 by 22 grid and scaled by u: at size 44, u is 2 and the outer
    // square runs from 4 to 40.
    const qreal u = size / 22.0;
    // A vault door: a rounded square ring with a keyhole.
    QPainterPath body;
    body.addRoundedRect(QRectF(2 * u, 2 * u, 18 * u, 18 * u), 5 * u, 5 * u);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(4 * u, 4 * u, 14 * u, 14 * u), 3.5 * u, 3.5 * u);
    QPainterPath hole;
    hole.addEllipse(QPointF(11 * u, 9.5 * u), 2.4 * u, 2.4 * u);
    hole.addRect(QRectF(10 * u, 10 * u, 2 * u, 5.5 * u));
    // The circle and the slot overlap, and the path's default odd-even fill would leave their
    // overlap empty; simplified() merges them into one outline first.
    p.fillPath(body.subtracted(inner).united(hole.simplified()), Qt::black);
    return pixmap;
}

}  // namespace

MenuBarItem::MenuBarItem(QObject* parent)
    : MenuBarItem(AppModel::shared(), Settings::shared(), [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                  parent) {}

MenuBarItem::MenuBarItem(AppModel& model, Settings& settings, std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent),
      model_(model),
      settings_(settings),
      trayAvailable_(std::move(trayAvailable)),
      menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QStringLiteral("Tambrel"));
    menu_->setAccessibleName(QStringLiteral("Tambrel"));
    connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarItem::rebuild);
}

// The icon is deleted here, before the members go, since it still points to the menu that menu_
// owns.
MenuBarItem::~MenuBarItem() { delete item_; }

QIcon MenuBarItem::icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 44, 48}) icon.addPixmap(mark(size));
    icon.setIsMask(true);
    return icon;
}

void MenuBarItem::install() {
    if (installed_) return;
    installed_ = true;
    update();
    connect(&settings_, &Settings::changed, this, &MenuBarItem::update);
}

bool MenuBarItem::wanted() const {
    const auto value = settings_.value(setting);
    return !value || !value->isBool() || value->toBool();
}

void MenuBarItem::update() {
    // Any settings change leads here, so both branches also test item_: a call that finds the icon
    // already as wanted does nothing.
    if (wanted() && !item_ && trayAvailable_()) {
        item_ = new QSystemTrayIcon(icon(), this);
        item_->setToolTip(QStringLiteral("Tambrel"));
        item_->setContextMenu(menu_.get());
        connect(item_, &QSystemTrayIcon::activated, this, &MenuBarItem::clicked);
        item_->show();
    } else if (!wanted() && item_) {
        item_->hide();
        // Deleting clears the QPointer, so switching the setting back on makes a new icon.
        delete item_;
    }
}

void MenuBarItem::clicked(QSystemTrayIcon::ActivationReason reason) {
    // The context menu opens by itself on a right click.
    if (reason == QSystemTrayIcon::Trigger) MainWindow::show();
}

void MenuBarItem::entry(const QString& title, std::function<void()> run, const QKeySequence& shortcut) {
    QAction* action = menu_->addAction(title);
    // Shown only: the global hot key and the menu bar do the work.
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
}

void MenuBarItem::rebuild() {
    menu_->clear();
    const AppModel::Phase phase = model_.phase();
    // The lock and unlock entries run as coroutines that may outlive the model, so they hold a
    // QPointer and test it.
    QPointer<AppModel> model(&model_);
    entry(tr("Open Tambrel"), [] { MainWindow::show(); });
    entry(tr("Quick Search"), [] { QuickSearch::shared().show(); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Space));
    // In phases other than these two, neither entry is added, and leaving this separator out
    // avoids two in a row.
    if (phase == AppModel::Phase::Unlocked || phase == AppModel::Phase::Locked) menu_->addSeparator();
    if (phase == AppModel::Phase::Unlocked)
        entry(tr("Lock"), [model] { spawn(model, [model] { if (model) model->lock(); }); });
    if (phase == AppModel::Phase::Locked)
        entry(tr("Unlock…"), [model] {
            MainWindow::show();
            spawn(model, [model] { if (model) model->unlock(); });
        });
    menu_->addSeparator();
    entry(tr("Settings…"), [] { MainWindow::showSettings(); });
    entry(tr("Quit Tambrel"), [] { request_quit(); }, QKeySequence(Qt::CTRL | Qt::Key_Q));
}

}  // namespace tb::app
