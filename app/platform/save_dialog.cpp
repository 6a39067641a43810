#include "save_dialog.hpp"

#include <QGuiApplication>
#include <QMimeDatabase>
#include <algorithm>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>
#include <QWindow>
#include <utility>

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
    Q_INVOKABLE void chosen(const QUrl& file) {
        answer(file.isLocalFile() ? std::optional(file.toLocalFile()) : std::nullopt);
    }
    Q_INVOKABLE void chosenMany(const QList<QUrl>& files) {
        QStringList paths;
        for (const QUrl& file : files)
            if (file.isLocalFile()) paths << file.toLocalFile();
        answerMany(std::move(paths));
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
        const QString folder = !ask.folder.isEmpty() ? ask.folder
                               : QStandardPaths::writableLocation(saving ? QStandardPaths::DownloadLocation
                                                                         : QStandardPaths::HomeLocation);
        QVariantMap initial{{QStringLiteral("saving"), saving},
                            {QStringLiteral("readOnly"), !ask.newFolders},
                            {QStringLiteral("several"), several},
                            {QStringLiteral("currentFolder"), QUrl::fromLocalFile(folder)},
                            {QStringLiteral("modality"), int(ask.modality)}};
        if (!ask.types.isEmpty()) initial.insert(QStringLiteral("nameFilters"), ask.types);
        if (!ask.mimeTypes.isEmpty()) initial.insert(QStringLiteral("nameFilters"), mimeFilters(ask.mimeTypes));
        if (!ask.message.isEmpty()) initial.insert(QStringLiteral("title"), ask.message);
        if (host) initial.insert(QStringLiteral("parentWindow"), QVariant::fromValue<QWindow*>(host));
        if (saving && !ask.name.isEmpty())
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
        if (host) dialog_->setParent(host->contentItem());
        QMetaObject::invokeMethod(dialog_, "open");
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

std::unique_ptr<SaveDialogs::Request> SaveDialogs::show(Ask ask, Done done) {
    QWindow* parent = QGuiApplication::focusWindow();
    ask.modality = parent ? Qt::WindowModal : Qt::ApplicationModal;
    return present(ask, parent, std::move(done));
}

SaveDialogs& SaveDialogs::current() {
    static DesktopDialogs desktop;
    return used ? *used : desktop;
}

std::unique_ptr<SaveDialogs::Request> SaveDialogs::openSeveral(Ask ask, DoneMany done) {
    QWindow* parent = QGuiApplication::focusWindow();
    ask.mode = Ask::Mode::Open;
    ask.modality = parent ? Qt::WindowModal : Qt::ApplicationModal;
    return presentSeveral(ask, parent, std::move(done));
}

void SaveDialogs::use(SaveDialogs* dialogs) { used = dialogs; }

}  // namespace tb::app

#include "save_dialog.moc"
