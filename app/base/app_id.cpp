/*
 * Builds the data path as text only; it does not create the directory.
 */
#include "app_id.hpp"

#include <QStandardPaths>

namespace tb::app {

QString data_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(app_id) + QLatin1String("/tambrel");
}

}  // namespace tb::app
