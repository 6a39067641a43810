// SIGTERM and SIGINT as a Qt signal on the main thread, so the program can
// end as Quit does instead of where the signal found it.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace tb::app {

class EndSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;
    // Whether the handlers are in place.
    bool installed() const { return notifier_ != nullptr; }

signals:
    // Once per signal received.
    void received(int signal);

private:
    void drain();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace tb::app
