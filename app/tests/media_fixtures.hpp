// Pictures, films and sound for the importer's tests, made by ffmpeg and
// exiftool into a private folder when a test first asks for them. Every
// file's modification time is `modified`.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include "peers.hpp"
#include "testing.hpp"

namespace tb::testing {

class MediaFixtures {
public:
    static inline const QDateTime modified = QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);

    static bool available() { return have_program("ffmpeg") && have_program("exiftool"); }

    // The file of that name, made on first use; a name no recipe knows stays
    // absent.
    QString path(const QString& name) {
        const QString file = dir() + QLatin1Char('/') + name;
        if (made_.contains(name)) return file;
        made_.insert(name);
        make(name);
        QFile made(file);
        if (made.exists()) {
            EXPECT_TRUE(made.open(QIODevice::ReadOnly) && made.setFileTime(modified, QFileDevice::FileModificationTime))
                << name.toStdString();
        }
        return file;
    }
    QString dir() const { return QString::fromStdString(dir_.path().string()); }

private:
    void make(const QString& name) {
        // Stored red above blue: upright, the top is red; turned a quarter
        // clockwise, the right half is.
        if (name == "upright.jpg") {
            picture(name, "4032x1512");
            exiftool(name, {"-Orientation#=1"});
        } else if (name == "turned.jpg") {
            copy("upright.jpg", name);
            exiftool(name, {"-Orientation#=6", "-DateTimeOriginal=2024:05:01 18:30:00"});
        } else if (name == "PHOTO.JPG" || name == "notes" || name == "upright.unknownext" ||
                   name == QString::fromUtf8("Café 100% #1.jpg")) {
            copy("upright.jpg", name);
        } else if (name == "plain.png") {
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", name});
        } else if (name == "plain.webp") {
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", "-c:v", "libwebp", name});
        } else if (name == "broken.jpg") {
            write(name, "not a picture");
        } else if (name == "ten.mp4") {
            // One key frame at 0 s, so a frame later on must be decoded up to.
            film(name, {{"red", "1"}, {"green", "1"}, {"blue", "8"}});
        } else if (name == "short.mp4") {
            film(name, {{"red", "0.6"}, {"green", "0.6"}});
        } else if (name == "unknown-length.mkv") {
            // Written as a live stream: no duration. Red, then green from
            // 0.5 s.
            film(name, {{"red", "0.5"}, {"green", "1.5"}}, {"-live", "1"});
        } else if (name == "turned.mp4") {
            ffmpeg({"-f", "lavfi", "-i",
                    "color=c=red:s=320x120:r=25:d=2[a];color=c=blue:s=320x120:r=25:d=2[b];[a][b]vstack[out0]",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", name});
            exiftool(name, {"-Rotation=90"});
        } else if (name == "tone.wav") {
            ffmpeg({"-f", "lavfi", "-i", "sine=d=2.5", name});
        } else if (name == "cover.m4a") {
            // Sound with cover art: the picture is not a film.
            ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-i", path("plain.png"), "-map", "0", "-map", "1", "-c:a",
                    "aac", "-c:v", "png", "-disposition:v", "attached_pic", name});
        } else if (name == "joined.mp4") {
            // A list naming a film beside it, under a film's name.
            path("ten.mp4");
            write(name, "ffconcat version 1.0\nfile ten.mp4\n");
        }
    }
    void run(const QString& program, const QStringList& arguments) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.setWorkingDirectory(dir());
        tool.start(program, arguments);
        const bool finished = tool.waitForFinished(120'000);
        EXPECT_TRUE(finished && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
            << tool.readAll().toStdString();
    }
    void ffmpeg(QStringList arguments) {
        run("ffmpeg", QStringList{"-v", "error", "-y"} + arguments);
    }
    void exiftool(const QString& name, QStringList arguments) {
        run("exiftool", QStringList{"-q", "-overwrite_original"} + arguments + QStringList{name});
    }
    void picture(const QString& name, const QString& half) {
        ffmpeg({"-f", "lavfi", "-i", QStringLiteral("color=c=red:s=%1[a];color=c=blue:s=%1[b];[a][b]vstack[out0]").arg(half),
                "-frames:v", "1", "-q:v", "3", name});
    }
    // 320 × 240 at 25 frames a second: each colour for its seconds.
    void film(const QString& name, const QList<std::pair<QString, QString>>& colours, const QStringList& muxing = {}) {
        QStringList graph;
        QString inputs;
        for (int i = 0; i < colours.size(); ++i) {
            graph << QStringLiteral("color=c=%1:s=320x240:r=25:d=%2[c%3]").arg(colours[i].first, colours[i].second).arg(i);
            inputs += QStringLiteral("[c%1]").arg(i);
        }
        graph << inputs + QStringLiteral("concat=n=%1[out0]").arg(colours.size());
        ffmpeg(QStringList{"-f", "lavfi", "-i", graph.join(';'), "-c:v", "libx264", "-g", "1000", "-pix_fmt", "yuv420p"} +
               muxing + QStringList{name});
    }
    void copy(const QString& from, const QString& to) {
        EXPECT_TRUE(QFile::copy(path(from), dir() + QLatin1Char('/') + to));
    }
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    TempDir dir_;
    QSet<QString> made_;
};

}  // namespace tb::testing
