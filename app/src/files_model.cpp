#include "files_model.hpp"

#include "notify.hpp"

namespace tb::app {

void FilesModel::setBuckets(QJsonArray buckets) { assign(buckets_, std::move(buckets), this, &FilesModel::bucketsChanged); }
void FilesModel::setFiles(Files files) { assign(files_, std::move(files), this, &FilesModel::filesChanged); }
void FilesModel::setLoaded(bool loaded) { assign(loaded_, loaded, this, &FilesModel::loadedChanged); }

std::optional<QJsonObject> FilesModel::bucket(const QString& id) const {
    for (const auto& b : buckets_) {
        const QJsonObject o = b.toObject();
        if (o.value(QLatin1String("id")) == QJsonValue(id)) return o;
    }
    return std::nullopt;
}

}  // namespace tb::app
