// The picture of an owner's file in the emergency window: fetched through
// the window's model for the file's id, again whenever the id changes, and
// painted from the model's cache, clipped to a rounded square.
#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "emergency_vault.hpp"

namespace tb::app {

class EmergencyPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tb::app::EmergencyVault* vault READ vault WRITE setVault NOTIFY vaultChanged)
    Q_PROPERTY(QString bucket READ bucket WRITE setBucket NOTIFY vaultChanged)
    Q_PROPERTY(tb::app::VaultFile file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY radiusChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    explicit EmergencyPicture(QQuickItem* parent = nullptr);

    EmergencyVault* vault() const { return vault_; }
    void setVault(EmergencyVault* vault);
    const QString& bucket() const { return bucket_; }
    void setBucket(const QString& bucket);
    const VaultFile& file() const { return file_; }
    void setFile(const VaultFile& file);
    bool hasImage() const { return !image_.isNull(); }
    void paint(QPainter* painter) override;

signals:
    void vaultChanged();
    void fileChanged();
    void radiusChanged();
    void imageChanged();

private:
    void load();
    QCoro::Task<> fetch(quint64 round);

    QPointer<EmergencyVault> vault_;
    QString bucket_;
    VaultFile file_;
    QString loadedFor_;
    qreal radius_ = 6;
    QImage image_;
    quint64 round_ = 0;
};

}  // namespace tb::app
