// Lists of records as QML reads them: each record wrapped in a QVariant.
#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>

namespace tb::app {

template <class T>
QVariantList variants(const QList<T>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (const auto& v : list) out.append(QVariant::fromValue(v));
    return out;
}

}  // namespace tb::app
