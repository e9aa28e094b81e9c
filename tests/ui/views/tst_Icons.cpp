#include "support/TestRegistry.h"
#include "ui/views/Icons.h"

#include <QImage>
#include <QTest>

class IconsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Icons::useDesktopTheme(); }

    // "Geräte verwalten", "Anpassen", "Stärke & Export": three slider tracks,
    // each with its knob elsewhere, not the theme's loudspeaker.
    void slidersAreDrawnAsSliders()
    {
        const QString name = QStringLiteral("slider.horizontal.3");
        QCOMPARE(Icons::themeName(name), QString());
        const QImage drawn = Icons::symbol(name).pixmap(48, 48).toImage();
        QCOMPARE(drawn.size(), QSize(48, 48));
        // A track is a row inked over most of the width; a knob is the
        // widest run of inked rows around its track's middle.
        QList<int> tracks;
        QList<int> knobs;
        bool inTrack = false;
        for (int y = 0; y < drawn.height(); ++y) {
            int inked = 0;
            for (int x = 0; x < drawn.width(); ++x)
                inked += drawn.pixelColor(x, y).alpha() > 128;
            const bool track = inked > drawn.width() * 6 / 10;
            if (track && !inTrack)
                tracks << y;
            inTrack = track;
        }
        QCOMPARE(tracks.size(), 3);
        for (int top : tracks) {
            // Above the track, only the knob is inked.
            const int y = top - 3;
            QVERIFY(y >= 0);
            int sum = 0, count = 0;
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixelColor(x, y).alpha() > 128) {
                    sum += x;
                    ++count;
                }
            }
            QVERIFY(count > 0 && count < drawn.width() / 3);
            knobs << sum / count;
        }
        QVERIFY(knobs[0] != knobs[1] && knobs[1] != knobs[2]);
    }
};

ENLUMO_TEST(IconsTest)
#include "tst_Icons.moc"
