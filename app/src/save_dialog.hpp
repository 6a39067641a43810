// The save dialog: where the user wants a file the program made. One
// interface, so tests answer it themselves; the desktop's is Qt's file
// dialog on the active window.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tb::app {

class SaveDialogs {
public:
    // An open dialog; destroying it closes the dialog without an answer.
    class Request {
    public:
        virtual ~Request() = default;
    };
    using Done = std::function<void(std::optional<QString> path)>;

    virtual ~SaveDialogs() = default;
    // Asks where to save a file, with name proposed; done gets the chosen
    // path, or none when the user cancelled, on a later turn of the loop.
    virtual std::unique_ptr<Request> save(const QString& name, Done done) = 0;

    // The desktop's, unless a test put in its own.
    static SaveDialogs& current();
    static void use(SaveDialogs* dialogs);
};

}  // namespace tb::app
