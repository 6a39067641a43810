// The file dialogs: where the user wants a file the program made, or which
// file to read. One interface, so tests answer it themselves; the
// desktop's is Qt's file dialog, window-modal on the active window, else
// application-modal.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace tb::app {

class SaveDialogs {
public:
    // An open dialog; destroying it closes the dialog without an answer.
    class Request {
    public:
        virtual ~Request() = default;
    };
    using Done = std::function<void(std::optional<QString> path)>;

    // What a dialog asks for.
    struct Ask {
        enum class Mode { Save, Open };
        Mode mode = Mode::Save;
        // The proposed file name, when saving.
        QString name;
        // Name filters such as "PDF (*.pdf)"; none allows any file.
        QStringList types;
        // Shown with the dialog; none when empty.
        QString message;
        bool newFolders = true;
        Qt::WindowModality modality = Qt::ApplicationModal;
        // Where the dialog starts; when empty, Downloads for saving, else
        // the home folder. A folder that is not there is the home folder.
        QString folder;
        // Name filters by MIME type such as "image/*"; used over types.
        QStringList mimeTypes;
        bool operator==(const Ask&) const = default;
    };

    virtual ~SaveDialogs() = default;
    // Asks where to save a file, with name proposed; done gets the chosen
    // path, or none when the user cancelled, on a later turn of the loop.
    std::unique_ptr<Request> save(const QString& name, Done done);
    // Shows ask on the active window, else modal to the application. An
    // ask without a folder starts where the last answer of these dialogs
    // was, while that folder is there.
    std::unique_ptr<Request> show(Ask ask, Done done);
    // Several files to read; done gets them, or none when cancelled.
    using DoneMany = std::function<void(QStringList paths)>;
    std::unique_ptr<Request> openSeveral(Ask ask, DoneMany done);

    // The folder a dialog for ask starts in (see Ask::folder).
    static QString startFolder(const Ask& ask);

    // The desktop's, unless a test put in its own.
    static SaveDialogs& current();
    static void use(SaveDialogs* dialogs);

    // The folder of the last file chosen through these dialogs; empty
    // before the first.
    const QString& lastFolder() const { return lastFolder_; }

protected:
    // ask.modality is final; parent is the window it is modal on, or none.
    virtual std::unique_ptr<Request> present(const Ask& ask, QWindow* parent, Done done) = 0;
    virtual std::unique_ptr<Request> presentSeveral(const Ask& ask, QWindow* parent, DoneMany done) = 0;

private:
    // The folder ask starts in when it names none; notes the folder of
    // each path chosen.
    void lastFolderFor(Ask& ask) const;
    void chosen(const QString& path);

    QString lastFolder_;
};

}  // namespace tb::app
