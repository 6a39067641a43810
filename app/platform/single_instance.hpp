// One Tambrel per user: the first start listens on a local socket named
// after the application id in a private folder; a later start hands its
// arguments over and leaves, so no second core ever opens the data
// directory. A lock file beside the socket settles two first starts.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

namespace tb::app {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim { First, HandedOver, Failed };
    // The longest argument list a later start may hand over.
    static constexpr qint64 max_message = 64 * 1024;

    // The socket and lock file go into folder, which must be private.
    explicit SingleInstance(QString folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR when it is ours alone; else a 0700 folder of our own
    // in the temporary folder. None when neither can be had.
    static std::optional<QString> default_folder();

    // Becomes the first instance and listens, or hands arguments to the
    // one running; waits at most patience for either.
    Claim claim(const QStringList& arguments, std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Why a claim failed.
    const QString& problem() const { return problem_; }
    QString socketPath() const;

signals:
    // The arguments of a later start.
    void arguments(const QStringList& arguments);

private:
    bool handOver(const QStringList& arguments);
    bool listen();
    void accept();

    QString folder_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    QString problem_;
};

}  // namespace tb::app
