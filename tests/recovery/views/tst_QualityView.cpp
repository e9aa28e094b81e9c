/*
 * Drives the page that looks for gaps and oddities in meter readings and plant data. Stores writes
 * readings and feed caches to disk and then loads them, and the page works on those two stores and
 * the stored deviation. Checks run in the background and report their end with findingsChanged, so
 * the tests count that signal to learn when a check is done and how many have run. The spy has to
 * be connected before show(), which starts the first check. Dates are relative to today, because
 * the 90-day filter moves with the calendar.
 */
#include "core/Dates.h"
#include "feeds/ConnectionPreferences.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "platform/AtomicFile.h"
#include "platform/ObservedSettings.h"
#include "recovery/QualityCheck.h"
#include "recovery/views/QualityView.h"
#include "support/Await.h"
#include "support/FeedFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/CSVDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

QDate today()
{
    return Dates::day(QDateTime::currentDateTimeUtc());
}

// Sets only the day and the meter value; the other fields keep their defaults.
MeterReading reading(QDate day, double value)
{
    MeterReading result;
    result.day = Dates::key(day);
    result.value = value;
    return result;
}

using Days = QList<std::pair<QDate, double>>;

// The feeds with the given days of both plants, and the meter store over a
// file holding the readings.
struct Stores
{
    FeedFixture feeds;
    // A pointer, because the store may be built only after the constructor has written the
    // readings file.
    std::unique_ptr<MeterStore> meter;

    // The order counts: readings file, meter store, feed caches, and loading the feeds last. A
    // plant left empty still gets a cache, with no days in it.
    Stores(const Days& house, const QList<MeterReading>& readings, const Days& studio = {})
    {
        // A fresh home does not have this folder yet, and it must exist before the readings are
        // saved.
        QDir().mkpath(QFileInfo(MeterStore::defaultFilePath()).path());
        MeterRepository(MeterStore::defaultFilePath()).save(readings);
        meter = std::make_unique<MeterStore>();
        const QString root = feeds.dataDirectory();
        QDir().mkpath(root);
        for (Source source : Source::allCases()) {
            // A cache that does not decode keeps the shipped start data out.
            QByteArray bytes = "{}";
            // The two plants use different layouts. The house has an object for each day, as in
            // {"daily": {day: {"total": 5}}}, while the studio has plain numbers under generation
            // and this_day.
            if (source == Source::house) {
                QJsonObject daily;
                for (const auto& [day, kWh] : house)
                    daily.insert(Dates::key(day), QJsonObject{{"total", kWh}});
                bytes = QJsonDocument(QJsonObject{{"daily", daily}}).toJson();
            } else if (source == Source::studio) {
                QJsonObject days;
                for (const auto& [day, kWh] : studio)
                    days.insert(Dates::key(day), kWh);
                bytes = QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", days}}}}).toJson();
            }
            // The cache is named after the source's raw value, which is how each feed finds its
            // own file.
            AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes);
        }
        feeds.loadStartData();
    }
};

// A meter gap ending exactly 90 days ago (shown), a PV gap 91 days ago (not
// shown while the toggle is on) and the overdue reading of today.
std::unique_ptr<Stores> boundaryStores()
{
    // The house has values 92 and 90 days ago but none for 91, which makes the PV gap; the studio
    // has all three days. The readings lie 95 and 90 days back, so the meter gap spans five days
    // and ends on the limit. They rise by 30, or 6 kWh a day, too little to count as unusual.
    const QDate now = today();
    return std::make_unique<Stores>(
        Days{{now.addDays(-92), 5}, {now.addDays(-90), 6}},
        QList<MeterReading>{reading(now.addDays(-95), 100), reading(now.addDays(-90), 130)},
        Days{{now.addDays(-92), 1}, {now.addDays(-91), 1}, {now.addDays(-90), 1}});
}

// Never returns null: a wrong name or type ends the run and prints the name, so callers can use
// the result directly.
template <typename T> T* child(const QWidget& page, const char* name)
{
    T* found = page.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// Keeps the page's order, so the tests also check that the newest finding comes first.
QStringList shownDays(const QualityView& page)
{
    QStringList days;
    for (const QualityFinding& finding : page.visible())
        days << finding.day;
    return days;
}

} // namespace

class QualityViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        TestSupport::useFreshHome();
        // Feeds refresh against a port that refuses at once.
        ConnectionSettings settings;
        // Every source gets this address, so no test depends on the network or on real data.
        for (Source source : Source::allCases())
            settings.urls.insert(source.rawValue(), QStringLiteral("https://127.0.0.1:1/feed.json"));
        // Done before any test builds its Stores, so the feeds never see other addresses.
        ConnectionPreferences::install(settings);
    }

    void startsWithTheDefaultsAndNothingLoaded()
    {
        Stores stores({}, {});
        QualityView page(stores.feeds.store, *stores.meter);
        // Before the page shows: a check of nothing may end before show() returns.
        QSignalSpy checked(&page, &QualityView::findingsChanged);
        page.show();
        // Runs the event loop until the count fits or the time is up, so the background check can
        // deliver its result.
        QTRY_COMPARE(checked.size(), 1);
        QCOMPARE(child<QComboBox>(page, "qualityDeviation")->currentText(), QStringLiteral("30 kWh/Tag"));
        QVERIFY(child<QCheckBox>(page, "qualityRecent")->isChecked());
        QVERIFY(!child<QPushButton>(page, "qualityExport")->isEnabled());
        // isVisibleTo() asks whether the label would show if the page did, so the answer does not
        // depend on the window itself being on screen.
        QVERIFY(child<QLabel>(page, "qualityNoData")->isVisibleTo(&page));
        QVERIFY(child<QWidget>(page, "qualityEmpty")->isVisibleTo(&page));
        QCOMPARE(child<QLabel>(page, "qualityHeadline")->text(),
                 QStringLiteral("0 Hinweise · 0 Ablesungen · 0 Energietage"));
    }

    // With the toggle on, the finding from 90 days ago stays and the one from 91 days ago goes.
    // Switching it off must bring that one back from the findings already there, without a new
    // check.
    void theNinetyDayLimitIncludesItsLastDayAndOnlyRefilters()
    {
        auto stores = boundaryStores();
        QualityView page(stores->feeds.store, *stores->meter);
        QSignalSpy checked(&page, &QualityView::findingsChanged);
        page.show();
        QTRY_COMPARE(checked.size(), 1);
        const QDate now = today();
        QCOMPARE(shownDays(page), (QStringList{Dates::key(now), Dates::key(now.addDays(-90))}));
        QVERIFY(!child<QLabel>(page, "qualityNoData")->isVisibleTo(&page));
        QVERIFY(!child<QWidget>(page, "qualityEmpty")->isVisibleTo(&page));

        child<QCheckBox>(page, "qualityRecent")->setChecked(false);
        // Compared without waiting: the filter has to work within the toggle's own signal.
        QCOMPARE(shownDays(page),
                 (QStringList{Dates::key(now), Dates::key(now.addDays(-90)), Dates::key(now.addDays(-91))}));
        // Counts every row widget in the page, so rows left over from the shorter list would show
        // up as too many.
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("qualityFinding")).size(), 3);
        // Gives an unwanted second check time to report. Without the pause the count below could
        // still be 1 just because the signal had not arrived yet.
        QTest::qWait(50);
        QCOMPARE(checked.size(), 1);
    }

    void exportsTheListedFindings()
    {
        auto stores = boundaryStores();
        QualityView page(stores->feeds.store, *stores->meter);
        QSignalSpy checked(&page, &QualityView::findingsChanged);
        page.show();
        QTRY_COMPARE(checked.size(), 1);
        child<QPushButton>(page, "qualityExport")->click();
        // Searched from the window, which finds the dialog whether its parent is the page or
        // something above it.
        auto* dialog = page.window()->findChild<QFileDialog*>(QStringLiteral("qualityExportDialog"));
        QVERIFY(dialog);
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("Enlumo-Datenprüfung-") +
                                                          Dates::key(QDateTime::currentDateTimeUtc()) +
                                                          QStringLiteral(".csv")));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("hinweise.csv"));
        // Stands in for the user accepting the dialog, and directs the export into the temporary
        // folder in place of the suggested name.
        emit dialog->fileSelected(path);
        QTRY_COMPARE(page.message(), QStringLiteral("Hinweise exportiert."));
        // The file has to match the visible findings byte for byte. That is two of the three, so
        // the filter applies to the export as well.
        QCOMPARE(AtomicFile::read(path), CSVDocument{QualityCheck::csv(page.visible())}.bytes());
        QCOMPARE(page.visible().size(), 2);
        QVERIFY(child<QLabel>(page, "qualityMessage")->isVisibleTo(&page));
    }

    // Changes the deviation once through the picker and once directly in the settings. Each way
    // must start exactly one more check.
    void aChosenDeviationIsStoredAndChecksAgain()
    {
        auto stores = boundaryStores();
        QualityView page(stores->feeds.store, *stores->meter);
        QSignalSpy checked(&page, &QualityView::findingsChanged);
        page.show();
        QTRY_COMPARE(checked.size(), 1);
        auto* picker = child<QComboBox>(page, "qualityDeviation");
        const int fifty = picker->findText(QStringLiteral("50 kWh/Tag"));
        // Moving the index alone does not count as a choice by the user, so activated() is emitted
        // by hand on the next line.
        picker->setCurrentIndex(fifty);
        emit picker->activated(fifty);
        QCOMPARE(ObservedSettings::shared().value(QualityView::deviationKey), QVariant(50.0));
        QTRY_COMPARE(checked.size(), 2);

        // A stored value outside the choices is used and selects nothing.
        ObservedSettings::shared().setValue(QualityView::deviationKey, 42.0);
        // Read right after the write, so the picker has to follow the settings at once; only the
        // check itself may come later.
        QCOMPARE(picker->currentIndex(), -1);
        QCOMPARE(page.deviation(), 42.0);
        QTRY_COMPARE(checked.size(), 3);
    }

    void aNewReadingAndARefreshCheckAgain()
    {
        auto stores = boundaryStores();
        QualityView page(stores->feeds.store, *stores->meter);
        QSignalSpy checked(&page, &QualityView::findingsChanged);
        page.show();
        QTRY_COMPARE(checked.size(), 1);
        // findings() ignores the 90-day filter, so the gap from 91 days ago counts here too.
        QCOMPARE(page.findings().size(), 3);

        // Today's reading ends the overdue hint and opens a long gap.
        TestSupport::wait(stores->meter->save(reading(today(), 200), std::nullopt));
        QTRY_COMPARE(checked.size(), 2);
        // The last reading before today's is 90 days old, so the new gap reaches from there to
        // today. It is dated by its end, which puts it first.
        QCOMPARE(page.findings().first().title, QStringLiteral("Ableselücke"));
        QCOMPARE(page.findings().first().day, Dates::key(today()));

        const qint64 revision = stores->feeds.store.revision();
        TestSupport::wait(stores->feeds.store.refresh());
        // The refresh cannot reach its address, yet the revision still goes up, and that is enough
        // to start another check.
        QVERIFY(stores->feeds.store.revision() > revision);
        QTRY_COMPARE(checked.size(), 3);
    }

    // A check overtaken by a newer one never shows its result: the older
    // one sees an unusual balance at 30 kWh/Tag, the newer not at 100.
    void anOvertakenRunIsDropped()
    {
        // Eleven readings rise by 10 a day from 1000 to 1100. The twelfth, dated yesterday, jumps
        // by 60 to 1160. That is 50 above the usual 10: over a limit of 30, but under one of 100.
        const QDate first = today().addDays(-12);
        QList<MeterReading> readings;
        for (int i = 0; i <= 10; ++i)
            readings.append(reading(first.addDays(i), 1000 + 10.0 * i));
        readings.append(reading(first.addDays(11), readings.last().value + 60));
        Stores stores({}, readings);
        QualityView page(stores.feeds.store, *stores.meter);
        QSignalSpy checked(&page, &QualityView::findingsChanged);
        page.show();
        QTRY_COMPARE(checked.size(), 1);
        // Looks at all findings and not just the visible ones, so the filter cannot hide a stale
        // result.
        const auto unusual = [&page] {
            for (const QualityFinding& finding : page.findings()) {
                if (finding.title == QStringLiteral("Ungewöhnlicher Netzsaldo"))
                    return true;
            }
            return false;
        };
        QVERIFY(unusual());

        QList<bool> shown;
        // Starts with the stored deviation still unset, so at 30. It is deliberately not waited
        // for until the newer check has started.
        auto older = page.prepare();
        // Watched only from here: an older check that ended inside prepare()
        // was the newest then, not overtaken.
        connect(&page, &QualityView::findingsChanged, this, [&] { shown << unusual(); });
        // The newer check starts before the older one can finish, whenever
        // the settings watch gets round to its own.
        ObservedSettings::shared().setValue(QualityView::deviationKey, 100.0);
        // Reads the new deviation of 100 and makes the older check outdated. Both are waited for
        // below, so a late result from the older one would still be recorded.
        auto newer = page.prepare();
        TestSupport::wait(std::move(older));
        TestSupport::wait(std::move(newer));
        // Without this the next check would also pass if no result had been reported at all.
        QVERIFY(!shown.isEmpty());
        QVERIFY(!shown.contains(true));
        QVERIFY(!unusual());
    }

    void screenshot()
    {
        auto stores = boundaryStores();
        QualityView page(stores->feeds.store, *stores->meter);
        QSignalSpy checked(&page, &QualityView::findingsChanged);
        page.resize(900, 700);
        page.show();
        QTRY_COMPARE(checked.size(), 1);
        // Lets the event loop finish layout and painting for the new rows before the picture is
        // taken.
        QTest::qWait(50);
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QVERIFY(page.grab().save(folder + QStringLiteral("/quality.png")));
    }
};

// Registers the class with the test runner; the .moc include has to follow the class it describes.
ENLUMO_TEST(QualityViewTest)
#include "tst_QualityView.moc"
