// The Emergency Kit: a one-page PDF with the account's recovery code as
// text and as a QR code, which the user saves, prints and keeps offline.
// offer() makes the page, asks where to save it and writes the file; tests
// put their own kit in through use().
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <optional>

#include "recovery.hpp"

namespace tb::app {

class AppModel;

class EmergencyKit {
    Q_DECLARE_TR_FUNCTIONS(EmergencyKit)

public:
    // errors: where a failed write is reported; the shared model when none.
    explicit EmergencyKit(AppModel* errors = nullptr) : errors_(errors) {}
    virtual ~EmergencyKit() = default;

    // True when the kit was saved: the page is made, the save dialog asks
    // where, and the file is written atomically in mode 0600, replacing
    // one there. A failed write puts the system's reason into the app
    // model's error; cancelling answers false and writes nothing.
    virtual QCoro::Task<bool> offer(RecoveryKit kit, std::optional<QString> account);

    // US Letter (612 × 792 points) for the regions US, CA, MX and PH, else
    // A4 (595 × 842), from the first set of LC_ALL, LC_PAPER and LANG.
    static QSizeF pageSize();
    // The same for those three names; a name without region gives A4.
    static QSizeF pageSize(const QByteArray& all, const QByteArray& paper, const QByteArray& lang);

    // The page as PDF for this kit, account, device and day; none when no
    // PDF could be made.
    static std::optional<QByteArray> pdf(const RecoveryKit& kit, const std::optional<QString>& account,
                                         const QString& device, const QDateTime& date);

    // The one in use; use(nullptr) goes back to the program's.
    static EmergencyKit& current();
    static void use(EmergencyKit* kit);

protected:
    // The page offer() saves; tests make it fail.
    virtual std::optional<QByteArray> page(const RecoveryKit& kit, const std::optional<QString>& account,
                                           const QString& device, const QDateTime& date) const {
        return pdf(kit, account, device, date);
    }

private:
    AppModel* errors_;
};

}  // namespace tb::app
