/*
 * Drives MonthlyView through its widgets, found by object name, and checks the outcome on the
 * widgets, in the planning store and in files on disk. Page joins a World of fixture data with a
 * view on its store. A report must be made and the store idle again before it can be opened or
 * exported; an export then opens a dialog that chooseFile() accepts. The two PDF tests skip the
 * view, render a summary directly and read it back with the pdfinfo and pdftotext programs, which
 * have to be installed.
 */
#include "../PlanningFixtures.h"
#include "../ReportFixtures.h"
#include "core/HistoryLines.h"
#include "planning/views/MonthlySummaryPdf.h"
#include "planning/views/MonthlyView.h"
#include "planning/views/PlanningView.h"
#include "support/Await.h"
#include "support/ReadOnlyFolder.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace ReportFixtures;

namespace {

// Noon in Brussels, handed to the World as its time. It makes November 2026 the last completed
// month and December the running one, and it is the source of the "10.12.2026, 12:00" expected as
// creation time.
const QDateTime december = brussels(QDate(2026, 12, 10), 12);

// The expected report texts are worked out from these numbers, so a change here changes them too.
// The daily values start on 1 September and stop the day before the World's date, which leaves
// three completed months with data.
Data autumnData()
{
    Data data;
    data.house = everyDay(QDate(2026, 9, 1), QDate(2026, 12, 9), 4.0);
    data.studio = everyDay(QDate(2026, 9, 1), QDate(2026, 12, 9), 1.0);
    // The two readings bracket October and differ by 7120 - 7000 = 120, the meter's share of the
    // October consumption line.
    data.readings = {MeterReading{QStringLiteral("2026-10-01"), 7000, {}, false},
                     MeterReading{QStringLiteral("2026-11-01"), 7120, {}, false}};
    data.payments = {ReportFixtures::payment(QStringLiteral("2026-10-15"), 95)};
    return data;
}

// The view is given a reference to the World's store. Members are destroyed in reverse order of
// declaration, so world has to stay above view for the store to outlive it.
struct Page
{
    World world;
    std::unique_ptr<MonthlyView> view;

    explicit Page(const Data& data = autumnData()) : world(data, december)
    {
        view = std::make_unique<MonthlyView>(*world.planning, world.sources());
        view->resize(760, 900);
    }

    // findChild() matches both name and type, so a widget of another class gives null as well.
    // Callers use the result directly; the warning puts the missing name in the log before such a
    // use.
    template <typename W = QWidget> W* find(const QString& name) const
    {
        W* widget = view->findChild<W*>(name);
        if (!widget)
            qWarning("missing: %s", qPrintable(name));
        return widget;
    }

    // Returns once the store has reported a message and is idle again, so a test can read the
    // reports or start the next one straight away. A refused month ends the wait too, because a
    // refusal is also reported as a message.
    void make(QDate month)
    {
        find<QDateEdit>(QStringLiteral("monthlyMonth"))->setDate(month);
        // Set up before the click, so that a message sent while click() is still running is
        // counted.
        QSignalSpy changed(world.planning.get(), &PlanningStore::messageChanged);
        find<QPushButton>(QStringLiteral("makeMonthlyReport"))->click();
        // The count is looked at first: wait() sees only signals still to come and would time out
        // if the message had already arrived.
        QVERIFY(!changed.isEmpty() || changed.wait(20000));
        QVERIFY(QTest::qWaitFor([&] { return !world.planning->busy(); }, 20000));
    }

    // The open one: a dialog closed a moment ago is still there until its
    // deferred deletion runs.
    QFileDialog* dialog() const
    {
        for (QFileDialog* dialog : view->findChildren<QFileDialog*>(QStringLiteral("monthlyExportDialog"))) {
            if (dialog->isVisible())
                return dialog;
        }
        // Null when no export dialog is open, including when the only ones found are closed and
        // waiting to be deleted.
        return nullptr;
    }

    // Needs a report for the month, since the button's name carries it, for example
    // exportMonthly.2026-10. The format is picked before the click because the dialog's suffix and
    // the view's data are checked for that format right afterwards.
    void exportAs(const QString& month, const QString& format)
    {
        find<QComboBox>(QStringLiteral("monthlyFormat"))->setCurrentText(format);
        find<QPushButton>(QStringLiteral("exportMonthly.") + month)->click();
    }
};

// Names the file and saves, as the user does.
void chooseFile(QFileDialog* dialog, const QString& path)
{
    // The path is given twice: selectFile() is the public way, while the line edit named
    // fileNameEdit exists only in Qt's own widget dialog and not in a native one, hence the check
    // for null.
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(path);
    // accept() is protected in QFileDialog but public in QDialog, so the call goes through the
    // base class. It is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
}

// A file that cannot be opened gives the same empty result as an empty file. Where that matters,
// the tests check for existence first.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failure comes back as text instead of stopping the test, so the comparison that follows fails
// and prints the program's name and its error output.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is false both after a minute without an end and when the program could not
    // be started.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What the two tools say about one PDF. Positions are in points from the top edge of the page, so
// a larger value lies lower.
struct PdfFacts
{
    QString info;
    QString text;
    QList<double> firstWordTops; // per page
    double lowest = 0;           // the largest yMax of any word
};

// The tools take a path, so the bytes go through a temporary file. The folder is removed on
// return, which is why all three runs happen here and only their results are kept.
PdfFacts readPdf(const QByteArray& bytes)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/report.pdf");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Closing flushes the buffered bytes; without it the tools could read a shortened file.
    file.close();
    PdfFacts facts;
    facts.info = run(QStringLiteral("pdfinfo"), {path});
    // With -raw the text comes in the order in which it was drawn, which the order checks rely on.
    // The final dash sends it to standard output.
    facts.text = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), path, QStringLiteral("-")});
    const QString boxes =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    static const QRegularExpression page(QStringLiteral("<page "));
    // Group 1 is the top of a word's box and group 2 its bottom.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
                       "yMax=\"([0-9.]+)\""));
    // Everything before the first page tag is the document's head, which mid(1) drops. Splitting
    // "head<page A<page B" gives three parts, and the last two are the pages.
    for (const QString& onePage : boxes.split(page).mid(1)) {
        bool first = true;
        auto words = word.globalMatch(onePage);
        while (words.hasNext()) {
            const auto match = words.next();
            // A page without words adds no entry, so the list is then shorter than the number of
            // pages.
            if (first)
                facts.firstWordTops << match.captured(1).toDouble();
            first = false;
            facts.lowest = std::max(facts.lowest, match.captured(2).toDouble());
        }
    }
    return facts;
}

// Gives 3 for "Pages:   3". Without a match the capture is empty and the result is 0, which no
// expected page count equals, so a failed pdfinfo run cannot pass.
int pages(const QString& info)
{
    static const QRegularExpression count(QStringLiteral("Pages:\\s+(\\d+)"));
    return count.match(info).captured(1).toInt();
}

} // namespace

class MonthlyViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and so before any Page is built.
    void init() { TestSupport::useFreshHome(); }

    void withoutReportsOnlyTheControlsShow()
    {
        Page page;
        // Children of a window that was never shown count as invisible, so the visibility checks
        // below mean something only after this.
        page.view->show();
        QCOMPARE(page.find<QLabel>(QStringLiteral("monthlyHeading"))->text(),
                 QStringLiteral("Gespeicherte Monatsberichte"));
        QCOMPARE(page.find<QCheckBox>(QStringLiteral("monthlyAutomatic"))->text(),
                 QStringLiteral("Abgeschlossene Monate automatisch zusammenfassen (letzte 12 Monate)"));
        QVERIFY(!page.find<QCheckBox>(QStringLiteral("monthlyAutomatic"))->isChecked());
        QVERIFY(page.find<QPushButton>(QStringLiteral("saveMonthlyAutomatic"))->isVisible());
        // The default is one month before the World's date, 10 December, and so lies in the last
        // completed month.
        QCOMPARE(page.find<QDateEdit>(QStringLiteral("monthlyMonth"))->date(), QDate(2026, 11, 10));
        QCOMPARE(page.find<QComboBox>(QStringLiteral("monthlyFormat"))->currentText(),
                 QStringLiteral("HTML"));
        QCOMPARE(page.find<QComboBox>(QStringLiteral("monthlyFormat"))->count(), 3);
        QVERIFY(page.find<QPushButton>(QStringLiteral("makeMonthlyReport"))->isEnabled());
        QVERIFY(!page.find(QStringLiteral("monthlyReports"))->isVisible());
        QVERIFY(page.find<QLabel>(QStringLiteral("monthlyCaption"))->isVisible());
        // Each listed report has a tool button as its group header, so finding none means that no
        // report is listed.
        QVERIFY(page.view->findChildren<QToolButton*>().isEmpty());
    }

    void makingAReportListsItCollapsed()
    {
        Page page;
        page.view->show();
        QPushButton* make = page.find<QPushButton>(QStringLiteral("makeMonthlyReport"));
        // The day within the month does not count: the 20th still gives the report for 2026-10.
        page.find<QDateEdit>(QStringLiteral("monthlyMonth"))->setDate(QDate(2026, 10, 20));
        // Locked while the report is written; the write may already have
        // ended when the click returns.
        bool lockedWhileBusy = false;
        TestSupport::whenRunning(
            page.world.planning.get(), &PlanningStore::busyChanged,
            [&] { return page.world.planning->busy(); }, [&] { lockedWhileBusy = !make->isEnabled(); });
        make->click();
        // Nothing waits between the click and this check, so the store has to become busy, and the
        // button be locked, before click() returns.
        QVERIFY(lockedWhileBusy);
        QVERIFY(QTest::qWaitFor([&] { return !page.world.planning->busy(); }, 20000));
        QVERIFY(make->isEnabled());
        QCOMPARE(page.world.planning->message(),
                 QStringLiteral("Monatsbericht 2026-10 gespeichert; HTML, PDF und JSON exportierbar."));

        auto* group = page.find<QToolButton>(QStringLiteral("monthlyReport.2026-10"));
        QVERIFY(group);
        QCOMPARE(group->text(), QStringLiteral("2026-10 · erstellt 10.12.2026, 12:00"));
        // A collapsed group already has its line labels; they are only hidden. The pointer
        // therefore stays good across the click that opens the group.
        QLabel* first = page.find<QLabel>(QStringLiteral("monthlyLine.2026-10.0"));
        QVERIFY(!first->isVisible());
        group->click();
        QVERIFY(first->isVisible());
        // 31 October days at 4.0 kWh each make 124 kWh.
        QCOMPARE(first->text(), QStringLiteral("PV Haus: 124,00 kWh aus 31/31 Tagen."));
        // The sum of both plants and the meter: 124 for the house, 31 x 1.0 = 31 for the studio
        // and 120 from the readings make 275.
        QCOMPARE(page.find<QLabel>(QStringLiteral("monthlyLine.2026-10.3"))->text(),
                 QStringLiteral("Hausverbrauch inkl. Wallbox: 275,00 kWh (PV plus Zähleränderung)."));

        // The running month is the store's to refuse.
        page.make(QDate(2026, 12, 2));
        QCOMPARE(page.world.planning->message(),
                 QStringLiteral("Monatsberichte werden nur für abgeschlossene Monate erstellt."));
        // The refusal leaves the list as it was, with only October in it.
        QCOMPARE(page.world.planning->reports().size(), 1);
    }

    void theToggleEditsInMemoryAndTheButtonSavesAndCatchesUp()
    {
        Page page;
        const QString file = page.world.root + QStringLiteral("/planning.json");
        const QByteArray before = bytesOf(file);
        page.find<QCheckBox>(QStringLiteral("monthlyAutomatic"))->click();
        QVERIFY(page.world.planning->config().monthlyReports);
        // The click has changed the configuration in memory, but the file still holds the same
        // bytes until the save button is used.
        QCOMPARE(bytesOf(file), before);
        QVERIFY(page.world.planning->reports().isEmpty());

        page.find<QPushButton>(QStringLiteral("saveMonthlyAutomatic"))->click();
        // September, October and November are the completed months with data; December is still
        // running. The reports are made one after the other in the background, so the count is
        // awaited.
        QVERIFY(QTest::qWaitFor([&] { return page.world.planning->reports().size() == 3; }, 20000));
        QVERIFY(PlanningConfig::read(bytesOf(file)).monthlyReports);
        QVERIFY(page.find<QToolButton>(QStringLiteral("monthlyReport.2026-09")));
        QVERIFY(page.find<QToolButton>(QStringLiteral("monthlyReport.2026-11")));
        // page and its store are destroyed on return, so the remaining work is allowed to end
        // first.
        QVERIFY(QTest::qWaitFor([&] { return !page.world.planning->busy(); }, 20000));
    }

    void exportsEachFormatUnderTheMonthsName()
    {
        Page page;
        page.make(QDate(2026, 10, 1));
        const MonthlySummary report = page.world.planning->reports().first();
        QTemporaryDir target;

        page.exportAs(QStringLiteral("2026-10"), QStringLiteral("HTML"));
        QVERIFY(page.dialog());
        // The suggested name has no ending; that comes from the dialog's default suffix, checked
        // next.
        QCOMPARE(page.view->name(), QStringLiteral("Enlumo-2026-10"));
        QCOMPARE(page.dialog()->defaultSuffix(), QStringLiteral("html"));
        // The view holds the finished bytes as soon as the dialog is open, before a target is
        // chosen.
        QCOMPARE(page.view->data(), report.html().toUtf8());
        chooseFile(page.dialog(), target.filePath(QStringLiteral("bericht.html")));
        // The bytes are compared as soon as the file exists, so it has to appear complete.
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(target.filePath("bericht.html")); }, 20000));
        QCOMPARE(bytesOf(target.filePath(QStringLiteral("bericht.html"))), report.html().toUtf8());

        // The same report again: the same name, the picker's bytes and type.
        page.exportAs(QStringLiteral("2026-10"), QStringLiteral("JSON"));
        QCOMPARE(page.view->name(), QStringLiteral("Enlumo-2026-10"));
        QCOMPARE(page.dialog()->defaultSuffix(), QStringLiteral("json"));
        const QByteArray json = page.view->data();
        QVERIFY(!json.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // QJsonObject keeps its keys sorted, so this list does not depend on the order in which
        // they were inserted.
        QCOMPARE(object.keys(), (QStringList{"created", "lines", "month"}));
        QVERIFY(object.value("created").isDouble());
        QCOMPARE(object.value("created").toDouble(), HistoryLines::encodeInstant(report.created).toDouble());
        QCOMPARE(MonthlySummary::fromJson(object), report);
        // One element of the reports file.
        QCOMPARE(QJsonDocument::fromJson(bytesOf(page.world.reportsFile())).array().first().toObject(),
                 object);
        chooseFile(page.dialog(), target.filePath(QStringLiteral("bericht.json")));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(target.filePath("bericht.json")); }, 20000));
        QCOMPARE(bytesOf(target.filePath(QStringLiteral("bericht.json"))), json);

        page.exportAs(QStringLiteral("2026-10"), QStringLiteral("PDF"));
        QCOMPARE(page.dialog()->defaultSuffix(), QStringLiteral("pdf"));
        QVERIFY(page.view->data().startsWith("%PDF-"));
        // Taken before the write, to compare with afterwards.
        const QString message = page.world.planning->message();
        chooseFile(page.dialog(), target.filePath(QStringLiteral("bericht.pdf")));
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(target.filePath("bericht.pdf")); }, 20000));
        // A successful write says nothing.
        QCOMPARE(page.world.planning->message(), message);
    }

    void aFailedExportWriteKeepsTheOldFile()
    {
        Page page;
        page.make(QDate(2026, 10, 1));
        QTemporaryDir target;
        const QString path = target.filePath(QStringLiteral("bericht.html"));
        QFile old(path);
        // The old content is short and unlike any report, so the last check can tell it from a new
        // or an emptied file.
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        page.exportAs(QStringLiteral("2026-10"), QStringLiteral("HTML"));
        const QString before = page.world.planning->message();
        {
            // The folder is read-only for this block alone. The wait for the failure message is
            // inside it, so the write has been tried before the guard ends.
            const TestSupport::ReadOnlyFolder readOnly(target.path());
            QVERIFY2(readOnly.active(), qPrintable(readOnly.failure()));
            // The overwrite question is the desktop's; the answer here is yes.
            page.dialog()->setOption(QFileDialog::DontConfirmOverwrite);
            chooseFile(page.dialog(), path);
            QVERIFY(QTest::qWaitFor([&] { return page.world.planning->message() != before; }, 20000));
        }
        QVERIFY(!page.world.planning->message().isEmpty());
        QCOMPARE(bytesOf(path), QByteArray("alt"));
    }

    void thePdfIsA4WithTheLinesInOrder()
    {
        // The creation time goes in as UTC, 11:00, and is expected on the page as Brussels time,
        // 12:00, which is one hour ahead in winter.
        const MonthlySummary report{QStringLiteral("2026-10"),
                                    december.toUTC(),
                                    {QStringLiteral("PV Haus: 124,00 kWh aus 31/31 Tagen."),
                                     QStringLiteral("Erfasste Vorauszahlungen: 95,00\u00A0€")}};
        const PdfFacts facts = readPdf(MonthlySummaryPdf::render(report));
        // A4 is 210 x 297 mm, which pdfinfo shows as 595 x 842 points.
        static const QRegularExpression a4(QStringLiteral("Page size:\\s+595 x 842 pts"));
        QVERIFY2(a4.match(facts.info).hasMatch(), qPrintable(facts.info));
        QCOMPARE(pages(facts.info), 1);
        // value() gives an empty string past the end, so a missing line fails its comparison
        // instead of stopping the program.
        const QStringList lines = facts.text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("Enlumo · Monatsbericht 2026-10"));
        QCOMPARE(lines.value(1), QStringLiteral("PV Haus: 124,00 kWh aus 31/31 Tagen."));
        // Compared only up to the amount, so the check does not depend on how the no-break space
        // and the euro sign come out of the extraction.
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("Erfasste Vorauszahlungen: 95,00")),
                 qPrintable(lines.value(2)));
        // The creation line comes last in the document.
        QCOMPARE(lines.value(3), QStringLiteral("Erstellt: 10.12.2026, 12:00"));
        QCOMPARE(facts.firstWordTops.size(), 1);
        QVERIFY2(facts.firstWordTops[0] > 49.5 && facts.firstWordTops[0] < 56,
                 qPrintable(QString::number(facts.firstWordTops[0])));
    }

    void aLongPdfContinuesOnPagesFromTheTop()
    {
        MonthlySummary report{QStringLiteral("2026-10"), december.toUTC(), {}};
        // Each entry is long enough to wrap, so 70 of them need about 140 lines of text, far more
        // than one page holds.
        for (int i = 1; i <= 70; ++i)
            report.lines << QStringLiteral(
                                "Zeile %1: eine Beobachtung, lang genug, um über die Breite der Seite "
                                "hinaus in eine zweite Zeile umzubrechen, wenn sie gesetzt wird.")
                                .arg(i);
        const PdfFacts facts = readPdf(MonthlySummaryPdf::render(report));
        const int count = pages(facts.info);
        QVERIFY2(count >= 3, qPrintable(facts.info));
        // One top for each page, which also shows that no page is blank.
        QCOMPARE(facts.firstWordTops.size(), count);
        for (double top : facts.firstWordTops)
            QVERIFY2(top > 49.5 && top < 56, qPrintable(QString::number(top)));
        // On a page 842 points high this keeps at least 52 points free at the bottom.
        QVERIFY2(facts.lowest <= 790, qPrintable(QString::number(facts.lowest)));
        // Every line once, in order, the creation line last.
        qsizetype at = 0;
        // Each search starts at the previous hit, so an entry out of order is not found and gives
        // -1, which is below at. The colon keeps "Zeile 1:" from matching "Zeile 10:".
        for (int i = 1; i <= 70; ++i) {
            const qsizetype found = facts.text.indexOf(QStringLiteral("Zeile %1:").arg(i), at);
            QVERIFY2(found >= at, qPrintable(QString::number(i)));
            at = found;
        }
        QVERIFY(facts.text.indexOf(QStringLiteral("Erstellt: 10.12.2026, 12:00")) > at);
    }

    void screenshotWithReports()
    {
        Page page;
        page.make(QDate(2026, 10, 1));
        page.make(QDate(2026, 11, 1));
        PlanningStore& planning = *page.world.planning;
        PlanningView::Sections sections;
        const PlanningStore::ReportSources sources = page.world.sources();
        // The store is captured by reference and the sources by value. page is declared first and
        // so outlives the view that uses them.
        sections.insert(QStringLiteral("Monatsberichte"), [&planning, sources](QWidget* parent) {
            return new MonthlyView(planning, sources, parent);
        });
        // The key has to equal the one used in sections, or the page would not show the view
        // handed in.
        PlanningView view(planning, QStringLiteral("Monatsberichte"), sections);
        view.resize(900, 1100);
        auto* group = view.findChild<QToolButton*>(QStringLiteral("monthlyReport.2026-11"));
        QVERIFY(group);
        group->click();
        // Pictures go beside the test program. Only saving them is checked; nothing compares their
        // content.
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        view.show();
        QCoreApplication::processEvents();
        QVERIFY(view.grab().save(folder + QStringLiteral("/planning-monthly-reports.png")));
    }
};

ENLUMO_TEST(MonthlyViewTest)
#include "tst_MonthlyView.moc"
