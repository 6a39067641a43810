// The media viewer's controller: the files of one bucket, one at a time,
// paging with the arrows, trash-and-advance and closing. The view draws
// the page, the top bar and the dialogs. Main thread only.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "file_records.hpp"

namespace tb::app {

class MediaViewer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MediaViewerModel)
    Q_PROPERTY(tb::app::FileBucket bucket READ bucket WRITE setBucket NOTIFY bucketChanged)
    // VaultFile values, in the order the bucket page shows them.
    Q_PROPERTY(QVariantList list READ listValue WRITE setListValue NOTIFY listChanged)
    // Position of the current file in shown.
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    // The presenter gave a close action; else closing dismisses.
    Q_PROPERTY(bool hasClose READ hasClose WRITE setHasClose NOTIFY hasCloseChanged)
    Q_PROPERTY(QStringList removed READ removed NOTIFY shownChanged)
    Q_PROPERTY(QVariantList shown READ shownValue NOTIFY shownChanged)
    // The current file, or undefined.
    Q_PROPERTY(QVariant file READ fileValue NOTIFY fileChanged)
    Q_PROPERTY(QString fileId READ fileId NOTIFY fileChanged)
    Q_PROPERTY(QString name READ name NOTIFY fileChanged)
    // The abbreviated date with the shortened time; empty without a file.
    Q_PROPERTY(QString dateText READ dateText NOTIFY fileChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY fileChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY fileChanged)
    Q_PROPERTY(bool owner READ owner NOTIFY bucketChanged)

public:
    explicit MediaViewer(QObject* parent = nullptr);

    const FileBucket& bucket() const { return bucket_; }
    void setBucket(const FileBucket& bucket);
    const QList<VaultFile>& list() const { return list_; }
    void setList(QList<VaultFile> list);
    QVariantList listValue() const;
    void setListValue(const QVariantList& list);
    int index() const { return index_; }
    void setIndex(int index);
    bool hasClose() const { return hasClose_; }
    void setHasClose(bool on);
    const QStringList& removed() const { return removed_; }

    // list without the removed files, in list order.
    QList<VaultFile> shown() const;
    QVariantList shownValue() const;
    // The element of shown at index, if index is inside it.
    std::optional<VaultFile> file() const;
    QVariant fileValue() const;
    QString fileId() const;
    QString name() const;
    QString dateText() const;
    bool canGoBack() const { return index_ >= 1; }
    bool canGoForward() const { return index_ < int(shown().size()) - 1; }
    bool owner() const { return bucket_.role == QLatin1String("owner"); }

    // −1 or +1, stopping at both ends.
    Q_INVOKABLE void go(int step);
    // Moves the current file to the trash; on success shows the one that
    // followed it, or closes when none is left.
    Q_INVOKABLE void trash();
    QCoro::Task<> trashCurrent();
    // The close action when there is one, else dismiss.
    Q_INVOKABLE void close();

signals:
    void bucketChanged();
    void listChanged();
    void indexChanged();
    void hasCloseChanged();
    void shownChanged();
    void fileChanged();
    // The presenter's close action.
    void closeRequested();
    // The environment's dismiss.
    void dismissRequested();

private:
    FileBucket bucket_;
    QList<VaultFile> list_;
    int index_ = 0;
    bool hasClose_ = false;
    QStringList removed_;
};

}  // namespace tb::app
