// The kit's logic: colours, the colouring and mask of revealed values, the
// countdown ring, the spring, symbols, shapes and text-field traits.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <algorithm>

#include "appearance.hpp"
#include "brand_color.hpp"
#include "continuous_rect.hpp"
#include "field_row.hpp"
#include "kit.hpp"
#include "spring.hpp"
#include "symbol.hpp"

namespace kit_test {

using tb::app::Appearance;
using tb::app::BrandColor;
using namespace tb::app::kit;

namespace {

// Checks the kit's non-visual parts by calling them directly with tables of inputs and expected
// results; only the text-field traits need a QML engine. Colours and coloured runs are first
// turned into short strings, so that an expectation reads as "242,242,247" or "LLLONNO" and a
// failure shows at once which part differs. The tests share no state: the colour test forces an
// Appearance of its own, not the shared one.
QString rgb(const QColor& c) { return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue()); }

// Writes one letter per run, so the string's length is also the number of runs. A tone that is
// neither Number nor Other comes out as L.
QString tones(const std::vector<Run>& runs) {
    QString out;
    for (const auto& run : runs) out += run.tone == Tone::Number ? 'N' : run.tone == Tone::Other ? 'O' : 'L';
    return out;
}

}  // namespace

TEST(KitColor, PageAndCardFollowTheAppearance) {
    Appearance appearance(nullptr);
    // Built once and read under both appearances, so the colours have to follow a change made
    // after construction.
    BrandColor colors(appearance, nullptr);
    appearance.force(false);
    EXPECT_EQ(rgb(colors.page()), "242,242,247");
    EXPECT_EQ(rgb(colors.card()), "255,255,255");
    appearance.force(true);
    EXPECT_EQ(rgb(colors.page()), "28,28,30");
    EXPECT_EQ(rgb(colors.card()), "44,44,46");
    // The string from rgb leaves alpha out, so opacity is checked separately.
    EXPECT_EQ(colors.page().alphaF(), 1.0f);
}

TEST(FieldRowColored, OneRunPerCharacterByItsClass) {
    struct Case {
        QString value;
        QString tones;
        int runs;
    };
    // A character here is what a reader sees as one, not one UTF-16 unit. The thumbs up with its
    // skin tone takes four units and e with its accent two, yet both give a single run, as does
    // the carriage return with its line feed. Number covers more than 0 to 9: ½ and the
    // Arabic-Indic three count too.
    const Case cases[] = {
        {"aBx-39 ", "LLLONNO", 7},
        {"", "", 0},
        {QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), "O", 1},  // thumbs up, medium skin tone
        {QString::fromUtf8("e\xCC\x81"), "L", 1},                          // e + combining acute
        {QString::fromUtf8("\xC3\xA9\xC2\xBD\xD9\xA3"), "LNN", 3},         // é, ½, Arabic-Indic three
        {QString::fromUtf8("<b>&amp;"), "OLOOLLLO", 8},                    // markup is only characters
        {QString::fromUtf8("\xF0\x9D\x9F\x8E"), "N", 1},                   // mathematical bold digit zero
        {"\r\n", "O", 1},
    };
    for (const auto& c : cases) {
        const auto runs = FieldRow::colored(c.value);
        EXPECT_EQ(tones(runs), c.tones) << c.value.toStdString();
        ASSERT_EQ(int(runs.size()), c.runs) << c.value.toStdString();
        // Joined again, the runs must equal the input. This catches a combining mark or half a
        // surrogate pair lost in splitting, which the tone letters alone would not show.
        QString joined;
        for (const auto& run : runs) joined += run.text;
        EXPECT_EQ(joined, c.value) << "nothing added or removed";
    }
}

// The mask must not give away the length: empty, one character and 200 characters look the same.
TEST(FieldRowMasked, TenBulletsWhateverTheValue) {
    const QString ten(10, QChar(0x2022));
    EXPECT_EQ(FieldRow::masked(""), ten);
    EXPECT_EQ(FieldRow::masked(QString(200, 'x')), ten);
    EXPECT_EQ(FieldRow::masked("a"), ten);
}

TEST(CountdownRingMath, UrgencyAndFraction) {
    struct Case {
        qint64 remaining, period;
        bool urgent;
        double fraction;
    };
    // Urgency depends on the remaining time alone: 5 is urgent and 6 is not, whatever the period.
    // The fraction stays between 0 and 1, so 31 of 30 gives 1 and -3 of 30 gives 0. Periods of
    // zero or less give the same results as a period of 1: 1 of 0 is 1, 0 of 0 is 0, and 4 of -5
    // is held at 1.
    const Case cases[] = {
        {6, 30, false, 0.2}, {5, 30, true, 5.0 / 30}, {30, 30, false, 1},  {31, 30, false, 1},
        {0, 30, true, 0},    {-3, 30, true, 0},       {1, 0, true, 1},     {1, 1, true, 1},
        {7, 1, false, 1},    {0, 0, true, 0},         {-1, 1, true, 0},    {-1, 0, true, 0},
        {20, 30, false, 20.0 / 30}, {4, -5, true, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountdownRing::urgent(c.remaining), c.urgent) << c.remaining << "/" << c.period;
        EXPECT_DOUBLE_EQ(CountdownRing::fraction(c.remaining, c.period), c.fraction) << c.remaining << "/" << c.period;
    }
}

TEST(SpringCurve, CriticalDampingSettlesWithoutOvershootLessDampingOvershoots) {
    // Returns the highest of 1001 evenly spaced samples. A result above 1 means the curve passes
    // its target before coming back. Each call also checks that the curve starts at 0 and ends at
    // 1.
    auto peak = [](double response, double damping) {
        const QEasingCurve curve = Spring::curve(response, damping);
        double top = 0;
        for (int i = 0; i <= 1000; ++i) top = std::max(top, curve.valueForProgress(i / 1000.0));
        EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-9);
        EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-9);
        return top;
    };
    EXPECT_LE(peak(0.2, 1), 1 + 1e-6);
    // A spring with damping 0.85 overshoots by exp(-π·0.85/√(1-0.85²)), about 0.6 %, so the limit
    // of 0.1 % tells it clearly from rounding. With damping 0.5 the overshoot is about 16 %.
    EXPECT_GT(peak(0.2, 0.85), 1.001);
    EXPECT_GT(peak(0.15, 0.5), peak(0.15, 0.85));
    EXPECT_LE(peak(0.3, 1.5), 1 + 1e-6);

    // The curve follows the closed form.
    const double total = Spring::settle_seconds(0.2, 0.85);
    const QEasingCurve curve = Spring::curve(0.2, 0.85);
    // The curve takes progress from 0 to 1 while the closed form takes seconds, so u is scaled by
    // the settling time. The tolerance leaves room for the cubic segments, which only approximate
    // the formula.
    for (double u : {0.05, 0.2, 0.4, 0.7})
        EXPECT_NEAR(curve.valueForProgress(u), Spring::position(0.2, 0.85, u * total), 2e-3) << u;
    // Settled: within 0.1 % of the end from the duration on.
    for (double t = total; t < total + 1; t += 0.01) EXPECT_LT(std::abs(1 - Spring::position(0.2, 0.85, t)), 1e-3);
    EXPECT_GT(total, 0.1);
    EXPECT_LT(total, 1);
    // Qt 6.4 overruns its BezierSpline with more than ten cubic segments.
    for (double damping : {0.3, 0.85, 1.0, 2.0}) EXPECT_LE(Spring::curve(0.2, damping).toCubicSpline().size(), 30);
}

TEST(SpringCurve, UnusableParametersGiveAnInstantLinearMove) {
    Spring spring;
    // NaN is in the list because it fails every ordered comparison, so a plain "response <= 0"
    // test would let it through.
    for (double response : {0.0, -1.0, std::nan("")}) {
        spring.setResponse(response);
        EXPECT_EQ(spring.duration(), 0) << response;
        EXPECT_EQ(spring.easing().type(), QEasingCurve::Linear) << response;
    }
    spring.setResponse(0.15);
    // The response is usable again here, so the zero duration comes from the damping alone. An
    // undamped spring swings for ever and has no settling time.
    spring.setDampingFraction(0);
    EXPECT_EQ(spring.duration(), 0);
    // The same object must recover once both values are usable, with no trace of the earlier bad
    // ones.
    spring.setDampingFraction(0.85);
    EXPECT_GT(spring.duration(), 100);
    EXPECT_EQ(spring.easing().type(), QEasingCurve::BezierSpline);
}

TEST(Symbols, NamedOnesHaveGlyphsOthersNone) {
    for (const char* name : {"checkmark", "eye", "eye.slash", "arrow.up.right"})
        EXPECT_EQ(symbol_glyph(name).size(), 1) << name;
    EXPECT_NE(symbol_glyph("eye"), symbol_glyph("eye.slash"));
    // Names match as a whole: a known name with extra letters finds nothing, and the result is an
    // empty string.
    EXPECT_EQ(symbol_glyph("eye.slashed"), "");
    EXPECT_EQ(symbol_glyph(""), "");
}

TEST(ContinuousRectPath, CornersAreCutAndLongRadiiMakeACapsule) {
    const QRectF box(0, 0, 200, 100);
    const QPainterPath card = continuous_rect_path(box, 16);
    EXPECT_TRUE(card.contains(QPointF(100, 50)));
    EXPECT_TRUE(card.contains(QPointF(100, 0.5)));
    // Inside the box but in the part cut off. With a circular corner, (1,1) would lie about 21
    // from the centre at (16,16), beyond the radius of 16.
    EXPECT_FALSE(card.contains(QPointF(1, 1)));
    EXPECT_FALSE(card.contains(QPointF(199, 99)));
    EXPECT_TRUE(card.contains(QPointF(16, 16)));
    EXPECT_EQ(card.boundingRect(), box);

    // The radius of 100 is far more than half the height, so it has to be limited to 15 and the
    // ends become round. (3,3) is then about 17 from the end's centre at (15,15) and falls
    // outside, while (1,15) is 14 away and falls inside.
    const QPainterPath pill = continuous_rect_path(QRectF(0, 0, 120, 30), 100);
    EXPECT_FALSE(pill.contains(QPointF(3, 3)));
    EXPECT_TRUE(pill.contains(QPointF(15, 15)));
    EXPECT_TRUE(pill.contains(QPointF(1, 15)));
    EXPECT_TRUE(continuous_rect_path(QRectF(), 8).isEmpty());
    EXPECT_EQ(continuous_rect_path(box, 0).boundingRect(), box);
}

TEST(TextTraits, LiteralInputTurnsOffPredictionAndCapitals) {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The aliases make the three fields readable from C++ as properties of the root. "plain" and
    // "neither" differ only in notASignIn, so a difference in their hints could come only from
    // that trait.
    component.setData(R"(
import QtQuick
import Tambrel.Kit
Item {
    property alias literal: literal
    property alias plain: plain
    property alias neither: neither
    TextField { id: literal; inputMethodHints: Qt.ImhEmailCharactersOnly; TextTraits.literalInput: true }
    TextField { id: plain; TextTraits.notASignIn: true; echoMode: TextInput.Password }
    TextField { id: neither; echoMode: TextInput.Password }
}
)",
                      QUrl("qrc:/traits.qml"));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    // Takes the name of one of the aliases above; the object behind it is used without a null
    // check.
    auto hints = [&](const char* name) {
        return root->property(name).value<QObject*>()->property("inputMethodHints").toInt();
    };
    // literalInput adds its two hints to those the field already had, so the e-mail hint must
    // survive.
    EXPECT_EQ(hints("literal"), Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // Compared with a twin field, not with a fixed number, so hints that a password field may have
    // anyway cancel out.
    EXPECT_EQ(hints("plain"), hints("neither"));
}

}  // namespace kit_test
