// A spring given as response (seconds per undamped swing) and damping
// fraction, turned into a duration and an easing curve for QML animations:
// the damped oscillator's closed form from rest at 0 to rest at 1.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tb::app::kit {

class Spring : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal response READ response WRITE setResponse NOTIFY changed)
    Q_PROPERTY(qreal dampingFraction READ dampingFraction WRITE setDampingFraction NOTIFY changed)
    // Milliseconds until the motion stays within 0.1 % of its end.
    Q_PROPERTY(int duration READ duration NOTIFY changed)
    Q_PROPERTY(QEasingCurve easing READ easing NOTIFY changed)

public:
    explicit Spring(QObject* parent = nullptr);

    qreal response() const { return response_; }
    void setResponse(qreal response);
    qreal dampingFraction() const { return damping_; }
    void setDampingFraction(qreal damping);
    int duration() const { return duration_; }
    QEasingCurve easing() const { return easing_; }

    // Where the spring is after seconds, from 0 towards 1.
    static double position(double response, double damping, double seconds);
    static double settle_seconds(double response, double damping);
    static QEasingCurve curve(double response, double damping);

signals:
    void changed();

private:
    void update();

    qreal response_ = 0.5;
    qreal damping_ = 0.825;
    int duration_ = 0;
    QEasingCurve easing_;
};

}  // namespace tb::app::kit
