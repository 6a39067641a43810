#include "save_dialog.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "brand_color.hpp"
#include "qml_windows.hpp"

namespace tb::app {
namespace {

// Qt Quick's file dialog: the desktop's own where the platform has one,
// else Qt's drawn in the window.
constexpr char dialog_source[] = R"(import QtQuick
import QtQuick.Dialogs
FileDialog {
    property bool saving
    property bool readOnly
    property bool several
    property QtObject sink
    fileMode: saving ? FileDialog.SaveFile : several ? FileDialog.OpenFiles : FileDialog.OpenFile
    options: readOnly ? FileDialog.ReadOnly : 0
    onAccepted: if (sink) { if (several) sink.chosenMany(selectedFiles); else sink.chosen(selectedFile) }
    onRejected: if (sink) sink.cancelled()
}
)";

// Hears the dialog's answer and gives it exactly once.
class Sink : public QObject {
    Q_OBJECT
public:
    explicit Sink(SaveDialogs::Done done) : done_(std::move(done)) {}
    explicit Sink(SaveDialogs::DoneMany done) : doneMany_(std::move(done)) {}
    Q_INVOKABLE void chosen(const QUrl& file) { answer(local_path(file)); }
    Q_INVOKABLE void chosenMany(const QList<QUrl>& files) {
        QStringList paths;
        for (const QUrl& file : files)
            if (auto path = local_path(file)) paths << *path;
        answerMany(std::move(paths));
    }
    // A file: address, or the bare absolute path the drawn dialog gives for
    // a name typed into its field.
    static std::optional<QString> local_path(const QUrl& file) {
        if (file.isLocalFile()) return file.toLocalFile();
        if (file.scheme().isEmpty() && QDir::isAbsolutePath(file.path())) return QDir::cleanPath(file.path());
        return std::nullopt;
    }
    Q_INVOKABLE void cancelled() {
        answer(std::nullopt);
        answerMany({});
    }
    void answer(std::optional<QString> path) {
        if (!done_) return;
        auto done = std::exchange(done_, nullptr);
        done(std::move(path));
    }
    void answerMany(QStringList paths) {
        if (!doneMany_) return;
        auto done = std::exchange(doneMany_, nullptr);
        done(std::move(paths));
    }

private:
    SaveDialogs::Done done_;
    SaveDialogs::DoneMany doneMany_;
};

// One filter of every pattern the MIME types match, e.g. "image/*".
QStringList mimeFilters(const QStringList& types) {
    QMimeDatabase db;
    QStringList patterns;
    for (const auto& mime : db.allMimeTypes()) {
        const QString name = mime.name();
        const bool match = std::any_of(types.begin(), types.end(), [&](const QString& type) {
            return type.endsWith(QLatin1String("/*")) ? name.startsWith(type.chopped(1)) : name == type;
        });
        if (match) patterns << mime.globPatterns();
    }
    patterns.removeDuplicates();
    return {types.join(QStringLiteral(", ")) + QStringLiteral(" (") +
            patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

// The window a dialog lives in: the one it is modal on, else any of ours.
QQuickWindow* host_for(QWindow* parent) {
    if (auto* quick = qobject_cast<QQuickWindow*>(parent)) return quick;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible()) return quick;
    return nullptr;
}

// Qt's drawn dialog takes its colours from the window's palette: the
// kit's, in the light and the dark appearance, and a selected row in the
// kit's selection (the accent over the card, the primary text). The roles
// of scroll bars (mid, dark) stay the style's.
void paint_like_kit(QQuickWindow* host) {
    auto* palette = host->property("palette").value<QObject*>();
    if (!palette) return;
    const BrandColor& color = BrandColor::shared();
    const std::pair<const char*, QColor> roles[] = {
        {"window", color.page()},          {"windowText", color.primary()}, {"base", color.textBackground()},
        {"alternateBase", color.card()},   {"text", color.primary()},       {"button", color.card()},
        {"buttonText", color.primary()},   {"light", color.card()},         {"midlight", color.page()},
        {"highlight", color.brand()},      {"highlightedText", color.primary()},
        {"placeholderText", color.tertiary()},
    };
    for (const auto& [role, value] : roles) palette->setProperty(role, value);
}

// The drawn dialog's folder bar has a white ground of its own, under text
// in the kit's colour: the card's ground instead.
void paint_folder_bar(QQuickItem* in, const QColor& card) {
    if (in->inherits("QQuickFolderBreadcrumbBar")) {
        if (auto* ground = in->property("background").value<QQuickItem*>()) ground->setProperty("color", card);
        return;
    }
    for (QQuickItem* child : in->childItems()) paint_folder_bar(child, card);
}
void paint_folder_bar(QQuickWindow* host) { paint_folder_bar(host->contentItem(), BrandColor::shared().card()); }

// The drawn dialog takes no selected file that does not exist yet, which a
// file to save never does: the proposed name goes into its name field.
bool propose_name(QQuickItem* in, const QString& name) {
    if (in->objectName() == QLatin1String("fileNameTextField")) {
        // As if typed: the dialog reads the field when its editing ends.
        in->setProperty("text", name);
        QMetaObject::invokeMethod(in, "editingFinished");
        return true;
    }
    for (QQuickItem* child : in->childItems())
        if (propose_name(child, name)) return true;
    return false;
}

// Once per window: it keeps the kit's colours as the appearance changes.
void keep_like_kit(QQuickWindow* host) {
    static const char painted[] = "_tbKitPalette";
    paint_like_kit(host);
    if (host->property(painted).toBool()) return;
    host->setProperty(painted, true);
    QObject::connect(&BrandColor::shared(), &BrandColor::changed, host, [host] {
        paint_like_kit(host);
        paint_folder_bar(host);
    });
}

QQmlEngine* engine_for(QQuickWindow* host) {
    if (host) {
        if (QQmlEngine* own = qmlEngine(host)) return own;
        if (QQmlEngine* own = qmlEngine(host->contentItem())) return own;
    }
    static QQmlEngine* spare = make_engine().release();
    return spare;
}

class DesktopRequest : public SaveDialogs::Request {
public:
    template <class Done>
    DesktopRequest(const SaveDialogs::Ask& ask, QWindow* parent, Done done, bool several) {
        const bool saving = ask.mode == SaveDialogs::Ask::Mode::Save;
        QQuickWindow* host = host_for(parent);
        QQmlComponent component(engine_for(host));
        component.setData(dialog_source, QUrl(QStringLiteral("qrc:/tambrel/FileDialog.qml")));
        const QString folder = SaveDialogs::startFolder(ask);
        QVariantMap initial{{QStringLiteral("saving"), saving},
                            {QStringLiteral("readOnly"), !ask.newFolders},
                            {QStringLiteral("several"), several},
                            {QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder)},
                            {QStringLiteral("modality"), int(ask.modality)}};
        if (!ask.types.isEmpty()) initial.insert(QStringLiteral("nameFilters"), ask.types);
        if (!ask.mimeTypes.isEmpty()) initial.insert(QStringLiteral("nameFilters"), mimeFilters(ask.mimeTypes));
        if (!ask.message.isEmpty()) initial.insert(QStringLiteral("title"), ask.message);
        if (host) initial.insert(QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(host));
        if (saving) initial.insert(QStringLiteral("acceptLabel"), QObject::tr("Save"));
        // Qt's dialog takes only a selected file that exists; the drawn
        // one gets a new file's name in its field below.
        if (saving && !ask.name.isEmpty() && QFileInfo::exists(folder + QLatin1Char('/') + ask.name))
            initial.insert(QStringLiteral("selectedFile"), QUrl::fromLocalFile(folder + QLatin1Char('/') + ask.name));
        sink_ = new Sink(std::move(done));
        initial.insert(QStringLiteral("sink"), QVariant::fromValue<QObject*>(sink_));
        dialog_ = component.createWithInitialProperties(initial);
        if (!dialog_) {
            qWarning("file dialog: %s", qPrintable(component.errorString()));
            QPointer<Sink> sink = sink_.data();
            QMetaObject::invokeMethod(
                sink_, [sink] { if (sink) sink->cancelled(); }, Qt::QueuedConnection);
            return;
        }
        sink_->setParent(dialog_);
        if (host) {
            dialog_->setParent(host->contentItem());
            keep_like_kit(host);
        }
        QMetaObject::invokeMethod(dialog_, "open");
        if (host) paint_folder_bar(host);
        if (host && saving && !ask.name.isEmpty()) propose_name(host->contentItem(), ask.name);
    }
    ~DesktopRequest() override {
        if (sink_ && !dialog_) delete sink_;
        if (!dialog_) return;
        // Closing answers nothing to whoever let the request go.
        dialog_->setProperty("sink", QVariant::fromValue<QObject*>(nullptr));
        QMetaObject::invokeMethod(dialog_, "close");
        dialog_->deleteLater();
    }

private:
    QPointer<Sink> sink_;
    QPointer<QObject> dialog_;
};

class DesktopDialogs : public SaveDialogs {
protected:
    std::unique_ptr<Request> present(const Ask& ask, QWindow* parent, Done done) override {
        return std::make_unique<DesktopRequest>(ask, parent, std::move(done), false);
    }
    std::unique_ptr<Request> presentSeveral(const Ask& ask, QWindow* parent, DoneMany done) override {
        return std::make_unique<DesktopRequest>(ask, parent, std::move(done), true);
    }
};

SaveDialogs* used = nullptr;

}  // namespace

std::unique_ptr<SaveDialogs::Request> SaveDialogs::save(const QString& name, Done done) {
    Ask ask;
    ask.name = name;
    return show(std::move(ask), std::move(done));
}

void SaveDialogs::lastFolderFor(Ask& ask) const {
    if (ask.folder.isEmpty() && !lastFolder_.isEmpty() && QFileInfo(lastFolder_).isDir()) ask.folder = lastFolder_;
}

void SaveDialogs::chosen(const QString& path) {
    if (!path.isEmpty()) lastFolder_ = QFileInfo(path).absolutePath();
}

// The dialogs live as long as the program (the desktop's) or the test that
// put them in, longer than any answer they give.
std::unique_ptr<SaveDialogs::Request> SaveDialogs::show(Ask ask, Done done) {
    QWindow* parent = QGuiApplication::focusWindow();
    ask.modality = parent ? Qt::WindowModal : Qt::ApplicationModal;
    lastFolderFor(ask);
    return present(ask, parent, [this, done = std::move(done)](std::optional<QString> path) {
        if (path) chosen(*path);
        done(std::move(path));
    });
}

QString SaveDialogs::startFolder(const Ask& ask) {
    const bool saving = ask.mode == Ask::Mode::Save;
    const QString wanted = !ask.folder.isEmpty() ? ask.folder
                           : QStandardPaths::writableLocation(saving ? QStandardPaths::DownloadLocation
                                                                     : QStandardPaths::HomeLocation);
    // Qt's dialog would start in the working folder instead.
    if (QFileInfo(wanted).isDir()) return wanted;
    return QDir::homePath();
}

SaveDialogs& SaveDialogs::current() {
    static DesktopDialogs desktop;
    return used ? *used : desktop;
}

std::unique_ptr<SaveDialogs::Request> SaveDialogs::openSeveral(Ask ask, DoneMany done) {
    QWindow* parent = QGuiApplication::focusWindow();
    ask.mode = Ask::Mode::Open;
    ask.modality = parent ? Qt::WindowModal : Qt::ApplicationModal;
    lastFolderFor(ask);
    return presentSeveral(ask, parent, [this, done = std::move(done)](QStringList paths) {
        if (!paths.isEmpty()) chosen(paths.front());
        done(std::move(paths));
    });
}

void SaveDialogs::use(SaveDialogs* dialogs) { used = dialogs; }

}  // namespace tb::app

#include "save_dialog.moc"
