/*
 * Settles which start of the program stays, with a lock file and a local socket in one private
 * folder. claim() loops: it tries to hand its arguments to a listener, then tries the lock, and
 * sleeps when neither works, because the lock's holder may not be listening yet. The start that
 * gets the lock listens, and from then on accept() turns later connections into the arguments
 * signal. Each side sends one line: a JSON array of strings, answered with "ok".
 */
#include "single_instance.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "app_id.hpp"

namespace tb::app {
namespace {

// Applies to each wait in handOver() separately; in accept() it limits the whole life of a
// connection.
constexpr int io_timeout_ms = 5000;

// A folder that exists, is no link, belongs to us and lets nobody else in.
bool private_folder(const QString& path) {
    struct stat st {};
    // lstat looks at a link itself, so a link fails S_ISDIR even when it points to a good folder.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    // 077 picks out the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), lock_(folder_ + QLatin1Char('/') + QLatin1String(app_id) + ".lock") {
    // A running first instance holds the lock however old it is; only a
    // dead holder's lock is stale.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
}

std::optional<QString> SingleInstance::default_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && private_folder(QFile::decodeName(runtime))) return QFile::decodeName(runtime);
    const QString own = QDir::tempPath() + QStringLiteral("/%1-%2").arg(QLatin1String(app_id)).arg(::getuid());
    // A folder from an earlier start is welcome, but mkdir's mode does not apply to it, hence the
    // check that follows.
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!private_folder(own)) return std::nullopt;
    return own;
}

QString SingleInstance::socketPath() const { return folder_ + QLatin1Char('/') + QLatin1String(app_id); }

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments, std::chrono::milliseconds patience) {
    if (!private_folder(folder_)) {
        problem_ = QStringLiteral("%1 is not a private folder").arg(folder_);
        return Claim::Failed;
    }
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (handOver(arguments)) return Claim::HandedOver;
        // Does not wait for the lock, so the loop soon comes back to handOver(), which succeeds
        // once the holder listens.
        if (lock_.tryLock(0)) return listen() ? Claim::First : Claim::Failed;
        // Looked at after both attempts, so even a patience of zero gets one try at each.
        if (waited.elapsed() > patience.count()) {
            problem_ = QStringLiteral("another Tambrel is starting and does not answer");
            return Claim::Failed;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::handOver(const QStringList& arguments) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(io_timeout_ms)) return false;
    // Compact JSON escapes a newline inside an argument, so the one added here can only mean the
    // end of the message.
    socket.write(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(io_timeout_ms)) return false;
    // The first instance answers once it has the arguments.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(io_timeout_ms)) return false;
    return socket.readLine() == "ok\n";
}

bool SingleInstance::listen() {
    // Only a dead instance's socket can be left here: we hold the lock.
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    // Has to be set before listen(), which creates the socket with these permissions.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        problem_ = server_->errorString();
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A start that says nothing is dropped.
        QTimer::singleShot(io_timeout_ms, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A line may arrive in pieces, so an unfinished one waits for the next readyRead.
                // At 65536 bytes without a newline it still waits; one byte more drops the
                // connection.
                if (socket->bytesAvailable() > max_message) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(max_message + 1);
            const QJsonDocument doc = QJsonDocument::fromJson(line.trimmed());
            QStringList received;
            // An empty array is valid and gives an empty list; one element that is not a string
            // spoils the whole message.
            bool valid = doc.isArray();
            for (const auto& v : doc.array()) {
                valid = valid && v.isString();
                received << v.toString();
            }
            if (!valid) {
                socket->abort();
                return;
            }
            socket->write("ok\n");
            // Lets the pending reply go out before closing, where abort() would discard it.
            socket->disconnectFromServer();
            emit arguments(received);
        });
    }
}

}  // namespace tb::app
