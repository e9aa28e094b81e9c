/*
 * Drives EvaluationsPage through its named child widgets, as a user would, and checks what it
 * shows, saves and exports. Feed documents written to a temporary folder become daily rows in the
 * feed store; the page turns a chosen range of them into an EnergyReport, which then goes to the
 * report store or through a file dialog to disk. Saving, exporting and backing up finish later in
 * the event loop, so their results are awaited with the QTRY macros. The stores have to outlive
 * the page built over them. Each test starts in a fresh home, which the stores of one test share.
 */
#include "core/BackupStore.h"
#include "core/Dates.h"
#include "meter/MeterStore.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "reports/ReportStore.h"
#include "reports/views/EvaluationsPage.h"
#include "support/FeedFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"
#include "ui/EnergyPalette.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Three days of both plants, the studio missing on the 31st, and one charge.
const QByteArray houseFeed = R"({"daily":{"2024-03-30":{"total":12.5},"2024-03-31":{"total":0},)"
                             R"("2024-04-01":{"total":7}},"lifetime":15234.8})";
// With no entry for 31 March, that day has a known house value of 0 and an unknown studio value,
// which makes it a partial day in the table.
const QByteArray studioFeed =
    R"({"generation":{"this_day":{"2024-03-30":3.25,"2024-04-01":4.0},"lifetime":8123.4}})";
const QByteArray pulsarFeed = R"({"charging_sessions":[]})";
const QByteArray teslaFeed = R"({"summary":{"ok":true},"derived":{"estimated_power_kw":0}})";
// The charge starts at 01:30 local time on the day the clocks go forward in Brussels, half an hour
// before the change. Its 22.4 kWh belong to 31 March.
const QByteArray teslaHistoryFeed =
    R"({"schema":"tesla_charger_history_v1","generated_at_local":"2024-04-01T18:00:00","sessions":[)"
    R"({"id":"s-1","start_time_local":"2024-03-31T01:30:00","energy_kwh":22.4}]})";

// The stores the page shows, over a data folder of their own.
struct StoreFixture : FeedFixture
{
    ReportStore reports;
    MeterStore meter;
    // Keeps a pointer to the data member of the base class, which is built before this member. The
    // pointer holds only while the fixture stays at its address, so a fixture must not be copied
    // or moved.
    BackupStore backups{[data = &data] { return data->backup(); }};
};

// Stores whose rows come from the feed documents above.
std::unique_ptr<StoreFixture> fixtureStore()
{
    // Made on the heap so that the fixture can be handed to the caller while its address, which
    // the backup maker relies on, stays the same.
    auto f = std::make_unique<StoreFixture>();
    const QString root = f->folder.path() + QStringLiteral("/Enlumo");
    AtomicFile::write(root + "/house.json", houseFeed);
    AtomicFile::write(root + "/studio.json", studioFeed);
    AtomicFile::write(root + "/pulsar.json", pulsarFeed);
    AtomicFile::write(root + "/tesla.json", teslaFeed);
    AtomicFile::write(root + "/teslaHistory.json", teslaHistoryFeed);
    // Comes after the writes, so that the documents are in the folder when the start data is
    // loaded.
    f->loadStartData();
    LocalData* data = &f->data;
    f->backups.setBackupMaker([data] { return data->backup(); });
    return f;
}

// Looks a widget up by object name and type. A wrong name or a wrong type ends the whole test
// program through qFatal(), so callers use the result without a null check.
template <typename T> T* child(const QWidget& page, const char* name)
{
    T* found = page.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

// The two dates are set one after the other, so the page may see a reversed range for a moment.
// Tests look at it only after both are set.
void chooseRange(EvaluationsPage& page, QDate from, QDate through, const QString& resolution = "Tag")
{
    child<QDateEdit>(page, "reportFrom")->setDate(from);
    child<QDateEdit>(page, "reportThrough")->setDate(through);
    child<QComboBox>(page, "reportResolution")->setCurrentText(resolution);
}

// Needs an item in every cell of the column, because item() returns null for a cell that was never
// filled. A table without rows gives an empty list.
QStringList column(const QTableWidget* table, int column)
{
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, column)->text();
    return cells;
}

// Returns null while the page has no such dialog, and failedBackupExportShowsWhy() relies on that.
QFileDialog* exportDialog(const QWidget& page)
{
    return page.findChild<QFileDialog*>(QStringLiteral("reportExportDialog"));
}

// Names the file and saves, as the user does. Once the dialog has the focus
// selectFile() leaves its name field alone, so the name is typed there too.
void chooseFile(QFileDialog* dialog, const QString& path)
{
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    // The cast is needed because accept() is protected in QFileDialog and public in QDialog. The
    // call is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
}

// Writes next to the test program and makes the folder if needed. A failing QVERIFY marks the test
// as failed but returns from this helper alone; the caller goes on.
void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + "/" + name));
}

} // namespace

// openUrl() sits among the public slots because Qt Test would run a private one as a test, while
// QDesktopServices still has to find it by name.
class EvaluationsPageTest : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's file manager.
    void openUrl(const QUrl& url) { m_opened << url; }

private slots:
    // Qt Test calls this before each test and each table row, so reports saved by one don't show
    // up in the next.
    void init()
    {
        TestSupport::useFreshHome();
        m_opened.clear();
    }

    void generatesSavesAndReopensAfterARestart()
    {
        auto f = fixtureStore();
        auto page = std::make_unique<EvaluationsPage>(f->store, f->reports, f->meter, f->backups);
        // The page is never shown in this test, so isVisible() would be false for its children.
        // isVisibleTo() tells whether the child would be seen if the page were.
        QVERIFY(child<QWidget>(*page, "reportPlaceholder")->isVisibleTo(page.get()));
        child<QLineEdit>(*page, "reportTitle")->setText("  März & April  ");
        chooseRange(*page, QDate(2024, 3, 30), QDate(2024, 4, 1));
        child<QPushButton>(*page, "reportGenerate")->click();

        QVERIFY(page->report());
        // The spaces around the title are trimmed, those inside stay.
        QCOMPARE(page->report()->title(), QString("März & April"));
        QCOMPARE(page->message(), QString("Auswertung erzeugt; noch nicht gespeichert."));
        auto* table = child<QTableWidget>(*page, "reportTable");
        QCOMPARE(column(table, 0), (QStringList{"30.03.2024", "31.03.2024", "01.04.2024"}));
        // The 30th is 12.5 + 3.25 = 15.75, rounded to 15,8. The 31st has the house's 0 alone, so
        // the star marks a partial value. 1 April is 7 + 4 = 11.
        QCOMPARE(column(table, 3), (QStringList{"15,8", "0,0 *", "11,0"}));
        QCOMPARE(column(table, 4), (QStringList{"—", "22,4", "0,0"}));
        // The remainder is production minus charging. It is unknown on the 30th because the
        // charging is, and on the 31st 0 - 22.4 gives a negative value, which the page paints in
        // the consumption colour.
        QCOMPARE(column(table, 5), (QStringList{"—", "-22,4", "11,0"}));
        QCOMPARE(table->item(1, 5)->foreground().color(), EnergyPalette::consumption());
        // Totals are rounded after adding: 15.75 + 0 + 11 = 26.75 becomes 26,8. The day with
        // unknown charging does not make the wallbox total unknown.
        QCOMPARE(child<QLabel>(*page, "reportTotals")->text(),
                 QString("PV gesamt: 26,8 kWh · Wallbox: 22,4 kWh"));

        auto* save = child<QPushButton>(*page, "reportSave");
        QCOMPARE(save->text(), QString("Auswertung speichern"));
        save->click();
        QTRY_COMPARE(page->message(), QString("Auswertung lokal gespeichert."));
        QCOMPARE(save->text(), QString("Gespeichert"));
        QVERIFY(!save->isEnabled());
        auto* picker = child<QComboBox>(*page, "reportSaved");
        // Entry 0 is the prompt, so the newest saved evaluation stands at index 1.
        QCOMPARE(picker->currentIndex(), 1);
        QVERIFY(picker->currentText().startsWith("März & April · "));
        // Saving also makes a local backup.
        QTRY_VERIFY(child<QLabel>(*page, "backupMessage")->text().startsWith("Gesichert: "));

        // "Auswertung wählen" keeps what is shown.
        const EnergyReport saved = *page->report();
        // The copy taken above is also needed after the restart, when the page that owned the
        // report is gone.
        picker->setCurrentIndex(0);
        QCOMPARE(*page->report(), saved);

        // A new start reads the evaluation back from the file, unchanged.
        page.reset();
        // The page was destroyed first because it uses the stores of the old fixture. The new
        // fixture runs in the same home, as init() is not called again within a test, and so its
        // report store finds the saved file.
        f = fixtureStore();
        page = std::make_unique<EvaluationsPage>(f->store, f->reports, f->meter, f->backups);
        // A saved evaluation is offered in the picker but not opened by itself.
        QVERIFY(!page->report());
        picker = child<QComboBox>(*page, "reportSaved");
        QCOMPARE(picker->count(), 2);
        picker->setCurrentIndex(1);
        // The file keeps whole seconds.
        QCOMPARE(page->report()->toJson(), saved.toJson());
        QCOMPARE(child<QLabel>(*page, "reportHeading")->text(), QString("März & April"));
        QCOMPARE(child<QPushButton>(*page, "reportSave")->text(), QString("Gespeichert"));
        // One status line for each of the five feed documents of the fixture.
        QCOMPARE(page->report()->sourceStatus().size(), 5);
    }

    void formRulesForGenerating()
    {
        auto f = fixtureStore();
        EvaluationsPage page(f->store, f->reports, f->meter, f->backups);
        auto* generate = child<QPushButton>(page, "reportGenerate");
        auto* hint = child<QLabel>(page, "reportRangeError");

        chooseRange(page, QDate(2024, 3, 31), QDate(2024, 3, 30));
        QVERIFY(!generate->isEnabled());
        QVERIFY(hint->isVisibleTo(&page));
        QCOMPARE(hint->text(), QString("Von muss vor Bis liegen."));

        // The same day at both ends is allowed and gives one row; just a start after the end is
        // refused.
        chooseRange(page, QDate(2024, 3, 31), QDate(2024, 3, 31));
        QVERIFY(generate->isEnabled());
        QVERIFY(!hint->isVisibleTo(&page));
        generate->click();
        QCOMPARE(page.report()->rows().size(), 1);

        // A title of spaces counts as empty once it is trimmed, so it blocks generating even with
        // a valid range.
        child<QLineEdit>(page, "reportTitle")->setText("   ");
        QVERIFY(!generate->isEnabled());
        child<QLineEdit>(page, "reportTitle")->setText("Leer");

        // A range without data still makes an evaluation.
        chooseRange(page, QDate(2020, 1, 1), QDate(2020, 1, 31));
        generate->click();
        QCOMPARE(page.report()->rows().size(), 0);
        QCOMPARE(page.message(), QString("Keine Energiedaten im gewählten Zeitraum."));
        // Without rows both totals are unknown and show a dash, not 0,0.
        QCOMPARE(child<QLabel>(page, "reportTotals")->text(), QString("PV gesamt: — kWh · Wallbox: — kWh"));

        child<QPushButton>(page, "reportWholeRange")->click();
        QCOMPARE(child<QDateEdit>(page, "reportFrom")->date(), f->store.rows().first().date);
        QCOMPARE(child<QDateEdit>(page, "reportThrough")->date(), f->store.rows().last().date);
        // The page gives its start as an instant, the beginning of the chosen day as Dates sees
        // it, and not as a bare date.
        QCOMPARE(page.from(), Dates::startOfDay(f->store.rows().first().date));

        // Without any daily rows nothing can be generated.
        StoreFixture bare;
        // This fixture never loads any start data, so its feed store has no rows.
        EvaluationsPage empty(bare.store, bare.reports, bare.meter, bare.backups);
        QVERIFY(!child<QPushButton>(empty, "reportGenerate")->isEnabled());
        const QDateTime before = empty.from();
        child<QPushButton>(empty, "reportWholeRange")->click();
        // With no first and last row to take the dates from, the button leaves the range as it is.
        QCOMPARE(empty.from(), before);
    }

    void exportsWriteTheShownEvaluation_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("CSV") << "CSV"
                             << "csv";
        QTest::newRow("JSON") << "JSON"
                              << "json";
        QTest::newRow("HTML") << "HTML"
                              << "html";
    }
    // Each format must write exactly what the report itself returns for it; the byte order mark in
    // front of the CSV is the one thing the page adds.
    void exportsWriteTheShownEvaluation()
    {
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        auto f = fixtureStore();
        EvaluationsPage page(f->store, f->reports, f->meter, f->backups);
        chooseRange(page, QDate(2024, 3, 30), QDate(2024, 4, 1), "Monat");
        child<QPushButton>(page, "reportGenerate")->click();
        const EnergyReport report = *page.report();

        child<QComboBox>(page, "reportFormat")->setCurrentText(format);
        child<QPushButton>(page, "reportExport")->click();
        // The dialog is there right after the click, since the report already exists. The backup
        // export, by contrast, has to be waited for.
        QFileDialog* dialog = exportDialog(page);
        QVERIFY(dialog);
        // The suggested name carries the day the evaluation was created, not the days it covers.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
                 "Enlumo-Auswertung-" + Dates::key(report.created()) + "." + suffix);

        QTemporaryDir folder;
        const QString path = folder.filePath("auswertung." + suffix);
        chooseFile(dialog, path);
        QTRY_COMPARE(page.message(), QString("Export gespeichert."));
        const QByteArray bytes = AtomicFile::read(path);
        // The UTF-8 byte order mark lets spreadsheet programs read the umlauts correctly. JSON and
        // HTML must not have it, which the last comparison of this test checks.
        const QByteArray bom("\xEF\xBB\xBF");
        if (format == "CSV") {
            QCOMPARE(bytes, bom + report.csv().toUtf8());
            // April holds a single chosen day, 7 + 4 = 11, and still counts as "vollständig": the
            // status looks at the chosen days, not at the whole month.
            QVERIFY(bytes.contains("\n2024-04-01;7,000;4,000;11,000;0,000;11,000;vollständig;April 2024"));
        } else if (format == "JSON") {
            QCOMPARE(bytes, report.json());
            QCOMPARE(QJsonDocument::fromJson(bytes).object().value("resolution").toString(),
                     QString("Monat"));
        } else {
            QCOMPARE(bytes, report.html().toUtf8());
            QVERIFY(bytes.startsWith("<!doctype html>"));
        }
        QCOMPARE(bytes.startsWith(bom), format == "CSV");
    }

    void failedExportKeepsThePreviousFile()
    {
        auto f = fixtureStore();
        EvaluationsPage page(f->store, f->reports, f->meter, f->backups);
        chooseRange(page, QDate(2024, 3, 30), QDate(2024, 4, 1));
        child<QPushButton>(page, "reportGenerate")->click();

        QTemporaryDir folder;
        const QString path = folder.filePath("alt.csv");
        AtomicFile::write(path, "vorher");
        // Read-only folders do not stop root; a file in place of the folder does.
        AtomicFile::write(folder.filePath("kein-ordner"), "x");
        child<QPushButton>(page, "reportExport")->click();
        chooseFile(exportDialog(page), folder.filePath("kein-ordner/neu.csv"));
        QTRY_VERIFY(page.message().startsWith("Export fehlgeschlagen: "));
        QCOMPARE(AtomicFile::read(path), QByteArray("vorher"));
    }

    void unreadableReportsFileBlocksSavingAndStaysUntouched()
    {
        const QString file = Paths::dataDirectory() + "/reports.json";
        const QByteArray corrupt = R"([{"id":"nicht vollständig"}])";
        // Must be written before the fixture is built, because the report store reads its file on
        // construction.
        AtomicFile::write(file, corrupt);
        auto f = fixtureStore();
        EvaluationsPage page(f->store, f->reports, f->meter, f->backups);
        auto* error = child<QLabel>(page, "reportStoreError");
        QVERIFY(error->isVisibleTo(&page));
        QVERIFY(error->text().startsWith("Gespeicherte Auswertungen konnten nicht geladen werden: "));
        // Just the prompt is left in the picker, as nothing could be loaded.
        QCOMPARE(child<QComboBox>(page, "reportSaved")->count(), 1);

        chooseRange(page, QDate(2024, 3, 30), QDate(2024, 4, 1));
        child<QPushButton>(page, "reportGenerate")->click();
        // Generating still works, but saving stays off: a new list would overwrite entries that
        // could not be read.
        QVERIFY(!child<QPushButton>(page, "reportSave")->isEnabled());
        QCOMPARE(AtomicFile::read(file), corrupt);
    }

    void sourceStatusLines_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("withReading");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QString>("line");
        // Taken from Source so that the wording is not repeated here. The value is read without a
        // check, so pulsar has to have such a note.
        const QString note = *Source(Source::pulsar).retirementNote();
        // The retirement note takes the place of the state, even though this source has a reading
        // and is marked as cached.
        QTest::newRow("retired") << "pulsar" << true << true << false
                                 << "Pulsar Plus: " + note + " · Startdaten · Meldung";
        QTest::newRow("never delivered")
            << "house" << false << false << false << "PV Haus: keine Daten · Startdaten · Meldung";
        // Without a reading the cached flag makes no difference; the line is the same as for a
        // source that never delivered.
        QTest::newRow("failed without data")
            << "house" << false << true << false << "PV Haus: keine Daten · Startdaten · Meldung";
        // With a reading, the cached flag decides between "lokal/offline" and "online". The time
        // is 10:00:30 UTC, shown as 12:00 because Brussels is two hours ahead in May and the
        // seconds are dropped.
        QTest::newRow("from the cache")
            << "studio" << true << true << true << "PV Atelier: lokal/offline · 1. Mai 2024, 12:00 · Meldung";
        QTest::newRow("fetched") << "tesla" << true << false << true
                                 << "Tesla Momentaufnahme: online · 1. Mai 2024, 12:00 · Meldung";
    }
    void sourceStatusLines()
    {
        QFETCH(QString, source);
        QFETCH(bool, withReading);
        QFETCH(bool, cached);
        QFETCH(bool, fetched);
        // Stays empty when nothing was fetched, and the line then says "Startdaten" where the time
        // would be.
        std::optional<QDateTime> when;
        if (fetched)
            when = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 30), Qt::UTC);
        // The source name is looked up and used without a check, so the table may hold known names
        // only.
        const SourceState state(*Source::fromRawValue(source),
                                withReading ? std::optional(Reading{}) : std::nullopt, when, "Meldung",
                                cached);
        QTEST(EvaluationsPage::statusLine(state), "line");
    }

    void backupControls()
    {
        auto f = fixtureStore();
        EvaluationsPage page(f->store, f->reports, f->meter, f->backups);
        // Sends file URLs to openUrl(), so no file manager opens during the test. The handler is
        // global to the program and is taken out again right after the click.
        QDesktopServices::setUrlHandler("file", this, "openUrl");
        child<QPushButton>(page, "backupFolder")->click();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(f->dataDirectory() + "/Sicherungen")});

        child<QPushButton>(page, "backupNow")->click();
        QTRY_VERIFY(child<QLabel>(page, "backupMessage")->text().startsWith("Gesichert: "));
        QVERIFY(child<QPushButton>(page, "backupNow")->isEnabled());

        auto* exportButton = child<QPushButton>(page, "backupExport");
        exportButton->click();
        // The page is busy from the click until the snapshot is made, and only then does the
        // dialog open with its suggested name.
        QVERIFY(page.busy());
        QTRY_VERIFY(exportDialog(page));
        QVERIFY(!page.busy() && exportButton->isEnabled());
        QCOMPARE(QFileInfo(exportDialog(page)->selectedFiles().value(0)).fileName(),
                 "Enlumo-Sicherung-" + Dates::key(QDateTime::currentDateTimeUtc()) + ".json");
        QTemporaryDir folder;
        chooseFile(exportDialog(page), folder.filePath("sicherung.json"));
        QTRY_COMPARE(page.message(), QString("Export gespeichert."));
        const QJsonObject envelope =
            QJsonDocument::fromJson(AtomicFile::read(folder.filePath("sicherung.json"))).object();
        // The format name in the file tells that a whole backup was written, not the evaluation
        // export that uses the same dialog name.
        QCOMPARE(envelope.value("format").toString(), QString("Enlumo-backup-v1"));
    }

    void failedBackupExportShowsWhy()
    {
        StoreFixture f;
        // A plain file where the data folder should be: no snapshot can be made.
        QTemporaryDir folder;
        AtomicFile::write(folder.filePath("Enlumo"), "x");
        LocalData broken(folder.filePath("Enlumo"), f.network);
        // Only the feeds stand on the broken folder. Reports, meter and backups come from the
        // working fixture, so the failure is that of the snapshot.
        FeedStore brokenFeeds(broken);
        EvaluationsPage page(brokenFeeds, f.reports, f.meter, f.backups);
        child<QPushButton>(page, "backupExport")->click();
        // Waits for the end of the attempt, so that the missing dialog below means it was given up
        // and not that it is still to come.
        QTRY_VERIFY(!page.busy());
        QVERIFY2(page.message().startsWith("Sicherungsexport fehlgeschlagen: "), qPrintable(page.message()));
        QVERIFY(!exportDialog(page));
        QVERIFY(child<QPushButton>(page, "backupExport")->isEnabled());
    }

    // Checks only that a picture can be written; how the page looks is left to the person who
    // opens it.
    void screenshot()
    {
        auto f = fixtureStore();
        EvaluationsPage page(f->store, f->reports, f->meter, f->backups);
        chooseRange(page, QDate(2024, 3, 30), QDate(2024, 4, 1));
        child<QPushButton>(page, "reportGenerate")->click();
        page.resize(1200, 900);
        page.show();
        // The page scrolls, so a grab of it would stop at 900 pixels. The inner widget is
        // stretched to its full height and grabbed itself. This follows show(), after which the
        // viewport has its real width.
        page.widget()->resize(page.viewport()->width(), page.widget()->sizeHint().height());
        saveScreenshot(page.widget(), "evaluations.png");
    }

private:
    // The URLs that openUrl() received in the current test, in order of arrival.
    QList<QUrl> m_opened;
};

ENLUMO_TEST(EvaluationsPageTest)
#include "tst_EvaluationsPage.moc"
