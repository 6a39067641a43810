// What the decrypted page draws from memory: a picture scaled to fit, and
// one page of a PDF rendered at the item's size when it comes into view.
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <QPdfDocument>
class QPdfPageRenderer;

namespace tb::app {

// image scaled to fit the item, centred, its sides kept.
class PictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    explicit PictureItem(QQuickItem* parent = nullptr);
    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    void paint(QPainter* painter) override;
    // Where image lands in an item of size.
    static QRectF fitted(QSizeF picture, QSizeF size);

signals:
    void imageChanged();

private:
    QImage image_;
};

// One page of document on white, rendered at the item's size in pixels.
class PdfPageItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QPdfDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY pageChanged)
    // The page's height for the item's width, by its own sides.
    Q_PROPERTY(qreal pageHeight READ pageHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool rendered READ rendered NOTIFY renderedChanged)

public:
    explicit PdfPageItem(QQuickItem* parent = nullptr);
    ~PdfPageItem() override;

    QPdfDocument* document() const { return document_; }
    void setDocument(QPdfDocument* document);
    int page() const { return page_; }
    void setPage(int page);
    qreal pageHeight() const;
    bool rendered() const { return !rendered_.isNull(); }
    void paint(QPainter* painter) override;

signals:
    void documentChanged();
    void pageChanged();
    void layoutChanged();
    void renderedChanged();

protected:
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void request();

    QPointer<QPdfDocument> document_;
    int page_ = 0;
    QPdfPageRenderer* renderer_ = nullptr;
    QSize askedSize_;
    QImage rendered_;
};

}  // namespace tb::app
