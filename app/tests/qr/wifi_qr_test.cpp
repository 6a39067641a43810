// The Wi-Fi join payload: its types, fields and escaping; and its code at
// 12 pixels a module, read back by the app's reader and by zbarimg.
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "testing.hpp"
#include "tool_run.hpp"
#include "wifi_qr.hpp"

namespace wifi_qr_test {

using tb::app::WifiQR;
namespace QrCodec = tb::app::QrCodec;

TEST(WifiQR, PayloadTable) {
    struct Row {
        QString ssid, password, security;
        bool hidden;
        QString payload;
    };
    const QString combining = QStringLiteral(";\u0301");
    const std::vector<Row> rows{
        {"Cafe:Guest", "", "none", true, R"(WIFI:T:nopass;S:Cafe\:Guest;H:true;;)"},
        {"Home", "pw", "wpa2", false, "WIFI:T:WPA;S:Home;P:pw;H:false;;"},
        {"Home", "pw", "wpa3", false, "WIFI:T:WPA;S:Home;P:pw;H:false;;"},
        {"Old", "k", "wep", false, "WIFI:T:WEP;S:Old;P:k;H:false;;"},
        // Compared exactly: other cases and no value are WPA, with a P field.
        {"Old", "k", "WEP", false, "WIFI:T:WPA;S:Old;P:k;H:false;;"},
        {"Open", "k", "NONE", false, "WIFI:T:WPA;S:Open;P:k;H:false;;"},
        {"Net", "", "", false, "WIFI:T:WPA;S:Net;P:;H:false;;"},
        {"Net", "", " none", false, "WIFI:T:WPA;S:Net;P:;H:false;;"},
        // An open network writes no password, even a stored one.
        {"Open", "secret", "none", false, "WIFI:T:nopass;S:Open;H:false;;"},
        {"", "", "none", false, "WIFI:T:nopass;S:;H:false;;"},
        // Each reserved character gets one backslash; others stay.
        {R"(a\b;c,d:e"f)", R"(p\;,:")", "wpa2", false, R"(WIFI:T:WPA;S:a\\b\;c\,d\:e\"f;P:p\\\;\,\:\";H:false;;)"},
        {"it's 100%", "'%", "wpa2", false, "WIFI:T:WPA;S:it's 100%;P:'%;H:false;;"},
        // A semicolon carrying an accent is another character.
        {combining, combining + ";", "wpa2", false, "WIFI:T:WPA;S:" + combining + ";P:" + combining + "\\;;H:false;;"},
        {"Grüße 東京", "ключ", "wpa2", true, "WIFI:T:WPA;S:Grüße 東京;P:ключ;H:true;;"},
    };
    for (const Row& r : rows) {
        const QString payload = WifiQR::payload(r.ssid, r.password, r.security, r.hidden);
        EXPECT_EQ(payload, r.payload) << r.ssid.toStdString() << " / " << r.security.toStdString();
        EXPECT_TRUE(payload.endsWith(";;"));
    }
}

TEST(WifiQR, TheItemIsReadAsStored) {
    struct Row {
        QJsonObject item;
        QString payload;
    };
    const auto wifi = [](const QJsonObject& details, const QString& value) {
        return QJsonObject{{"id", "w"}, {"name", "Net"}, {"kind", "wifi"}, {"vault_id", "P"}, {"value", value},
                           {"details", details}};
    };
    const std::vector<Row> rows{
        {wifi({{"ssid", "Home"}, {"security", "wpa2"}, {"hidden", "true"}}, "pw"), "WIFI:T:WPA;S:Home;P:pw;H:true;;"},
        // Only the exact "true" is hidden.
        {wifi({{"ssid", "Home"}, {"security", "wpa2"}, {"hidden", "True"}}, "pw"), "WIFI:T:WPA;S:Home;P:pw;H:false;;"},
        {wifi({{"ssid", "Home"}, {"security", "wpa2"}, {"hidden", ""}}, "pw"), "WIFI:T:WPA;S:Home;P:pw;H:false;;"},
        {wifi({{"ssid", "Cafe"}, {"security", "none"}}, "stored"), "WIFI:T:nopass;S:Cafe;H:false;;"},
        {wifi({}, ""), "WIFI:T:WPA;S:;P:;H:false;;"},
    };
    WifiQR qr;
    for (const Row& r : rows) EXPECT_EQ(qr.forEntry(tb::app::Entry(r.item, {})), r.payload);
}

// The code on white with a quiet zone, as a phone sees it on the sheet.
QImage framed(const QImage& code) {
    const int margin = 4 * QrCodec::pixels_per_module;
    QImage out(code.width() + 2 * margin, code.height() + 2 * margin, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter(&out).drawImage(margin, margin, code);
    return out;
}

TEST(WifiQR, TheCodeReadsBackAtTwelvePixelsAModule) {
    tb::testing::TempDir dir;
    for (const QString& payload : {WifiQR::payload("Cafe:Guest", "", "none", true),
                                   WifiQR::payload("Grüße 東京", "pä;ss", "wpa2", false)}) {
        const auto matrix = QrCodec::encode(payload);
        ASSERT_TRUE(matrix);
        const QImage image = WifiQR::image(payload);
        ASSERT_EQ(image.size(), QSize(matrix->size * 12, matrix->size * 12));
        // Each module is one colour through its 12 × 12 pixels.
        bool uniform = true;
        for (int y = 0; y < image.height() && uniform; ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((qGray(image.pixel(x, y)) < 128) != matrix->at(x / 12, y / 12)) {
                    uniform = false;
                    break;
                }
        EXPECT_TRUE(uniform) << payload.toStdString();
        const QImage picture = framed(image);
        EXPECT_EQ(QrCodec::decode(picture), QStringList{payload});
        const QString path = QString::fromStdString((dir.path() / "code.png").string());
        ASSERT_TRUE(picture.save(path));
        EXPECT_EQ(tb::testing::zbar_read_one(path), payload);
    }
    // A name too long for any version gives no picture.
    EXPECT_TRUE(WifiQR::image(WifiQR::payload(QString(2400, 'n'), "", "none", false)).isNull());
}

}  // namespace wifi_qr_test
