/*
 * Drives the device management page through its widgets and compares the result with the store
 * behind it and the settings file on disk. Edits go into the store's configuration as they are
 * typed, while the file changes only when Save succeeds. Where a test needs a loaded file, it
 * writes the file, waits for load() and then builds the page. Widgets are looked up by object
 * name, so the names used here must match those the page sets.
 */
#include "InsightViewFixture.h"
#include "insights/views/DeviceManagementView.h"
#include "support/TestRegistry.h"
#include "ui/views/Style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// The rows with a bad number and the row with an empty name expect this same text, so it does not
// tell which field was refused.
const QString refused =
    QStringLiteral("Speichern fehlgeschlagen: Ungültige Geräte-/Tarif-/Dashboard-Einstellungen.");

// The search is recursive and its order is taken as the order of the cards. The page owns the
// cards, so fetch them again after a step that may rebuild them.
QList<QGroupBox*> cards(QWidget& page)
{
    return page.findChildren<QGroupBox*>(QStringLiteral("deviceCard"));
}

QStringList titles(QWidget& page)
{
    QStringList result;
    for (QGroupBox* card : cards(page))
        result << card->title();
    return result;
}

// Gives null when the card has no descendant of that type and name. Callers dereference the result
// directly, so a renamed field crashes the test instead of failing a check.
template <typename W> W* in(QWidget* card, const char* name)
{
    return card->findChild<W*>(QString::fromLatin1(name));
}

// Tests rely on the positions: index 0 is the plain device they edit, index 1 the hidden one and
// index 2 the retired one.
InsightsConfig threeDevices()
{
    InsightsConfig config;
    DeviceProfile hidden(QStringLiteral("Tapo:h"), QStringLiteral("Zimmerlampe"));
    hidden.hidden = true;
    DeviceProfile retired(QStringLiteral("Tapo:r"), QStringLiteral("Alte Kühltruhe"));
    retired.retired = true;
    config.profiles = {DeviceProfile(QStringLiteral("Tapo:w"), QStringLiteral("Waschmaschine")), hidden,
                       retired};
    return config;
}

} // namespace

class DeviceManagementViewTest : public QObject
{
    Q_OBJECT

private slots:
    void hintOnlyWithoutProfiles()
    {
        InsightViewFixture f;
        DeviceManagementView page(*f.store);
        // The pointer is used again after setConfig(), so the page has to show and hide one label
        // rather than create a new one.
        auto* hint = page.findChild<QLabel*>(QStringLiteral("noDevicesHint"));
        QVERIFY(hint);
        QCOMPARE(hint->text(),
                 QStringLiteral(
                     "Zuerst unter Tapo, Tuya oder Matter Messgeräte einrichten und Messwerte abrufen."));
        // isVisibleTo() tells whether the label would appear if the page were shown, so the page
        // can stay closed.
        QVERIFY(hint->isVisibleTo(&page));
        QVERIFY(cards(page).isEmpty());

        InsightsConfig config;
        config.profiles.append(DeviceProfile(QStringLiteral("Tapo:w"), QStringLiteral("Waschmaschine")));
        // The page already exists here, so this checks that it follows a change in the store, and
        // does so without waiting.
        f.store->setConfig(config);
        QVERIFY(!hint->isVisibleTo(&page));
        QCOMPARE(titles(page), QStringList{"Waschmaschine"});
    }

    void everyProfileHasACardInOrder()
    {
        InsightViewFixture f;
        f.store->setConfig(threeDevices());
        DeviceManagementView page(*f.store);
        // Hidden and retired devices keep their cards on this page. The extra parentheses stop the
        // macro from splitting the braced list at its commas.
        QCOMPARE(titles(page), (QStringList{"Waschmaschine", "Zimmerlampe", "Alte Kühltruhe"}));
        QGroupBox* hidden = cards(page)[1];
        QCOMPARE(in<QLabel>(hidden, "deviceID")->text(), QStringLiteral("Tapo:h"));
        QVERIFY(in<QCheckBox>(hidden, "deviceHidden")->isChecked());
        QVERIFY(in<QCheckBox>(cards(page)[2], "deviceRetired")->isChecked());
        QCOMPARE(in<QComboBox>(hidden, "deviceColor")->count(), 4);
        QCOMPARE(in<QLineEdit>(hidden, "deviceQuietMinutes")->width(), 90);
        page.resize(1100, 1400);
        saveScreenshot(&page, QStringLiteral("device-management.png"));
    }

    void editsGoToTheStoreAtOnce()
    {
        InsightViewFixture f;
        f.store->setConfig(threeDevices());
        DeviceManagementView page(*f.store);
        page.show();
        QGroupBox* card = cards(page).first();
        QLineEdit* name = in<QLineEdit>(card, "deviceName");
        name->setFocus();
        name->selectAll();
        // The keys arrive one by one, so the store sees "T", then "Tr" and so on. If the page
        // rebuilt its cards on such a change, name and card would dangle after the first letter.
        QTest::keyClicks(name, QStringLiteral("Trockner"));
        QCOMPARE(card->title(), QStringLiteral("Trockner"));
        QCOMPARE(f.store->config().profiles.first().name, QStringLiteral("Trockner"));
        // The card was not rebuilt: the same field keeps its text.
        QCOMPARE(cards(page).first(), card);
        QCOMPARE(name->text(), QStringLiteral("Trockner"));

        QLineEdit* hours = in<QLineEdit>(card, "deviceWarningHours");
        hours->selectAll();
        // The decimal separator is a comma: "2,5" has to arrive as 2.5.
        QTest::keyClicks(hours, QStringLiteral("2,5"));
        QCOMPARE(f.store->config().profiles.first().warningHours, 2.5);
        hours->selectAll();
        // Text that is not a number leaves the last good value, 2.5, in the store, while the field
        // keeps what was typed.
        QTest::keyClicks(hours, QStringLiteral("viel"));
        QCOMPARE(f.store->config().profiles.first().warningHours, 2.5);
        QCOMPARE(hours->text(), QStringLiteral("viel"));

        in<QComboBox>(card, "deviceColor")->setCurrentIndex(3);
        // QComboBox emits activated() only for a choice made by the user, not for
        // setCurrentIndex(), so the test emits it by hand.
        emit in<QComboBox>(card, "deviceColor")->activated(3);
        QCOMPARE(f.store->config().profiles.first().color, QStringLiteral("Blau"));
        // One click must leave the flag false, so the test counts on the box starting out checked.
        in<QCheckBox>(card, "devicePrimary")->click();
        QVERIFY(!f.store->config().profiles.first().primary);
        // None of the edits above may create the file; that is left to Save.
        QVERIFY(!QFile::exists(f.settingsFile()));
    }

    // Values on both sides of a limit: quiet minutes accept 1 and 120 but refuse 0 and 121, and
    // warning hours accept 720 but refuse 721. An accepted row must use one of these two numeric
    // fields, because the test compares the saved value as a number.
    void limitsAreCheckedWhenSaving_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0 quiet minutes") << "deviceQuietMinutes"
                                         << "0" << false;
        QTest::newRow("121 quiet minutes") << "deviceQuietMinutes"
                                           << "121" << false;
        QTest::newRow("721 warning hours") << "deviceWarningHours"
                                           << "721" << false;
        QTest::newRow("1 quiet minute") << "deviceQuietMinutes"
                                        << "1" << true;
        QTest::newRow("120 quiet minutes") << "deviceQuietMinutes"
                                           << "120" << true;
        QTest::newRow("720 warning hours") << "deviceWarningHours"
                                           << "720" << true;
        QTest::newRow("no name") << "deviceName"
                                 << "" << false;
    }
    void limitsAreCheckedWhenSaving()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        InsightViewFixture f;
        {
            // The inner block closes the file, which flushes the bytes before load() reads them.
            QFile out(f.settingsFile());
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(threeDevices().encoded());
        }
        TestSupport::wait(f.store->load());
        const QByteArray before = f.settingsBytes();
        DeviceManagementView page(*f.store);
        QLineEdit* edit = cards(page).first()->findChild<QLineEdit*>(field);
        edit->selectAll();
        // Backspace removes the selected text even when nothing is typed afterwards, which the "no
        // name" row needs to get an empty field.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, typed);
        auto* save = page.findChild<QPushButton*>(QStringLiteral("saveSettings"));
        // Save stays enabled with a bad value in the field, since the limits are checked on saving
        // and not while typing.
        QVERIFY(save->isEnabled());
        save->click();
        // Saving may finish after click() returns, so wait for its message and for the store to
        // become idle before reading the file.
        QTRY_VERIFY(!f.store->message().isEmpty());
        QTRY_VERIFY(!f.store->busy());
        auto* message = page.findChild<QLabel*>(QStringLiteral("deviceManagementMessage"));
        if (accepted) {
            QCOMPARE(message->text(), QStringLiteral("Einstellungen gespeichert."));
            // Decoding the file itself shows that the value reached the disk and not just the
            // store's memory.
            const InsightsConfig written = InsightsConfig::decode(f.settingsBytes());
            const DeviceProfile& first = written.profiles.first();
            QCOMPARE(field == u"deviceQuietMinutes" ? first.quietMinutes : first.warningHours,
                     typed.toDouble());
        } else {
            QCOMPARE(message->text(), refused);
            // A refused save must leave the file as it was, byte for byte.
            QCOMPARE(f.settingsBytes(), before);
            // The edit stays in memory.
            QCOMPARE(cards(page).first()->findChild<QLineEdit*>(field)->text(), typed);
        }
    }

    void saveIsDisabledWhileBusyOrReadOnly()
    {
        InsightViewFixture f;
        DeviceManagementView page(*f.store);
        auto* save = page.findChild<QPushButton*>(QStringLiteral("saveSettings"));
        auto* reread = page.findChild<QPushButton*>(QStringLiteral("rereadHistories"));
        auto* busy = page.findChild<QProgressBar*>(QStringLiteral("deviceManagementBusy"));
        QVERIFY(save->isEnabled());
        QVERIFY(!busy->isVisibleTo(&page));
        // busy() has to be true as soon as refresh() returns. Nothing is awaited before wait(), so
        // the checks in between see the page during the run.
        auto running = f.store->refresh();
        QVERIFY(f.store->busy());
        QVERIFY(!save->isEnabled());
        QVERIFY(reread->isEnabled());
        QVERIFY(busy->isVisibleTo(&page));
        TestSupport::wait(std::move(running));
        QVERIFY(save->isEnabled());
        QVERIFY(!busy->isVisibleTo(&page));

        InsightViewFixture broken;
        {
            QFile out(broken.settingsFile());
            QVERIFY(out.open(QIODevice::WriteOnly));
            // This is not valid JSON. Loading it must block Save, so that the unreadable file is
            // not overwritten, while rereading the histories stays possible.
            out.write("{kaputt");
        }
        TestSupport::wait(broken.store->load());
        DeviceManagementView readOnly(*broken.store);
        QVERIFY(!readOnly.findChild<QPushButton*>(QStringLiteral("saveSettings"))->isEnabled());
        QVERIFY(readOnly.findChild<QPushButton*>(QStringLiteral("rereadHistories"))->isEnabled());
        // Only the beginning is compared; the text after the colon is left open.
        QVERIFY(readOnly.findChild<QLabel*>(QStringLiteral("deviceManagementMessage"))
                    ->text()
                    .startsWith(QStringLiteral("Einstellungen nicht lesbar; Datei bleibt erhalten: ")));
    }

    void rereadingAppendsANewDeviceAndShowsErrors()
    {
        InsightViewFixture f;
        f.store->setConfig(threeDevices());
        DeviceManagementView page(*f.store);
        // The configuration has no device "n", so this reading, one minute old, is what makes a
        // fourth card appear.
        f.tapoReading(QStringLiteral("n"), QStringLiteral("Neuer Herd"), 800, f.clock.addSecs(-60));
        QDir().mkpath(f.root + QStringLiteral("/Tapo"));
        // The link points to a file that does not exist. Its folder must be there first, or the
        // link cannot be created.
        QVERIFY(QFile::link(f.root + QStringLiteral("/nirgends.json"),
                            f.root + QStringLiteral("/Tapo/devices.json")));
        page.findChild<QPushButton*>(QStringLiteral("rereadHistories"))->click();
        // Three configured devices plus the new one make four. The card is fetched only after the
        // store is idle.
        QTRY_COMPARE(cards(page).size(), 4);
        QTRY_VERIFY(!f.store->busy());
        QGroupBox* added = cards(page).last();
        QCOMPARE(added->title(), QStringLiteral("Neuer Herd"));
        QCOMPARE(in<QComboBox>(added, "deviceColor")->currentText(), QStringLiteral("Rot"));
        QCOMPARE(in<QLineEdit>(added, "deviceStartWatts")->text(), QStringLiteral("20"));
        QCOMPARE(in<QLineEdit>(added, "deviceQuietMinutes")->text(), QStringLiteral("10"));
        // The point groups thousands here: the default is three thousand watts, not three.
        QCOMPARE(in<QLineEdit>(added, "deviceWarningWatts")->text(), QStringLiteral("3.000"));
        QCOMPARE(in<QLineEdit>(added, "deviceWarningHours")->text(), QStringLiteral("4"));
        QCOMPARE(in<QLineEdit>(added, "deviceBaseWatts")->text(), QStringLiteral("50"));
        // With no consumer set, the field shows the device's own ID.
        QCOMPARE(in<QLineEdit>(added, "deviceConsumer")->text(), QStringLiteral("Tapo:n"));

        const QList<QLabel*> errors = page.findChildren<QLabel*>(QStringLiteral("historyError"));
        // The refused link yields one error and does not keep the new device from being added.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first()->text(),
                 QStringLiteral("Tapo/devices.json: Historien-Verknüpfung wird nicht gelesen"));
        QCOMPARE(errors.first()->palette().color(QPalette::WindowText), Style::orange());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// after it.
ENLUMO_TEST(DeviceManagementViewTest)
#include "tst_DeviceManagementView.moc"
