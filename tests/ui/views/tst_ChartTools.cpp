/*
 * Checks the tools around a chart: file names, rendering to PNG and PDF, the clipboard, the shared
 * display settings and the save dialog. ChartImageRenderer turns a chart view into a ChartImages
 * pair, which can copy itself. ChartTools wraps a view and is driven here through its child
 * widgets, found by object name. Presentation and widths live in ChartSettings and reach every
 * ChartTools in the test, whereas format, panel and status stay with one. init() resets the home
 * folder and the clipboard before each test.
 */
#include "platform/ChartSettings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/views/ChartExport.h"
#include "ui/views/ChartTools.h"
#include "ui/views/Icons.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMimeData>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>

namespace {

// The chart owns the series and axes added to it, and the view owns the chart, so deleting the
// returned view frees them all. Series and axes must be in the chart before attachAxis can connect
// them.
QChartView* lineChart(QChart::ChartTheme theme = QChart::ChartThemeLight)
{
    auto* series = new QLineSeries;
    series->append({{0, 1.5}, {1, 2.25}, {2, 0.5}, {3, 3.0}});
    auto* chart = new QChart;
    chart->setTheme(theme);
    chart->addSeries(series);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    y->setTitleText("kWh");
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    auto* view = new QChartView(chart);
    view->resize(640, 260);
    return view;
}

// The PDF's title as written in its information dictionary: UTF-16 with
// byte-order mark (titles without brackets or backslashes need no escapes).
bool pdfHasTitle(const QByteArray& pdf, const QString& title)
{
    // FE FF marks big-endian order, so the loop writes the high byte of each UTF-16 unit first:
    // "S" becomes 00 53 and "ä" becomes 00 E4.
    QByteArray utf16("\xFE\xFF");
    for (QChar c : title)
        utf16 += char(c.unicode() >> 8), utf16 += char(c.unicode() & 0xFF);
    return pdf.contains("/Title (" + utf16 + ")");
}

// Gives three numbers: 1 or 0 for whether the left edge lies above 0, then the right and top edges
// rounded to whole points. Without a match the list is empty, which fails the comparison in the
// test. Latin-1 maps each byte to one character, so the binary parts of the PDF do no harm to the
// search.
QList<int> mediaBox(const QByteArray& pdf)
{
    const auto match = QRegularExpression(R"(/MediaBox \[\s*([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)\s*\])")
                           .match(QString::fromLatin1(pdf));
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toDouble() > 0, int(std::lround(match.captured(3).toDouble())),
            int(std::lround(match.captured(4).toDouble()))};
}

// The search covers all descendants and goes by object name, so these names are part of what the
// tests depend on.
QToolButton* button(QWidget* tools, const char* name)
{
    return tools->findChild<QToolButton*>(name);
}

QString widthText(QWidget* tools)
{
    return tools->findChild<QLabel*>("chartWidthText")->text();
}

} // namespace

class ChartToolsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test.
    void initTestCase() { Icons::useDesktopTheme(); }
    void init()
    {
        // Settings written by one test would otherwise still be there for the next, whose expected
        // defaults (line, 2,0 pt, 70 %) would then fail.
        TestSupport::useFreshHome();
        QGuiApplication::clipboard()->clear();
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        // The name comes without a suffix; the save dialog adds the one of the chosen format.
        QTest::newRow("words") << "Sonne und Ladungen"
                               << "Enlumo-Sonne-und-Ladungen";
        QTest::newRow("hyphen inside a word") << "PV-Ertrag je kWp"
                                              << "Enlumo-PV-Ertrag-je-kWp";
        QTest::newRow("umlauts") << "Beobachtete Geräteenergie"
                                 << "Enlumo-Beobachtete-Geräteenergie";
        QTest::newRow("slash") << "Haus/Atelier"
                               << "Enlumo-Haus-Atelier";
        // A run of characters that cannot stay becomes one hyphen, so blank, dot and blank give a
        // single "-".
        QTest::newRow("middle dot") << "Haus · Atelier"
                                    << "Enlumo-Haus-Atelier";
        // A hyphen in the title is kept and splits the run: the blank before it, the hyphen itself
        // and the blank after it give three.
        QTest::newRow("lone hyphen") << "Haus - Atelier"
                                     << "Enlumo-Haus---Atelier";
        // The leading "../../" leaves no hyphen of its own behind, and no dot or slash remains
        // that could lead to another folder.
        QTest::newRow("path characters") << "../../etc passwd"
                                         << "Enlumo-etc-passwd";
        QTest::newRow("empty") << ""
                               << "Enlumo-";
        // The title part is cut to 100 characters and the prefix comes on top, 107 in total.
        QTest::newRow("long") << QString(150, 'a') << "Enlumo-" + QString(100, 'a');
    }
    void fileNames()
    {
        QFETCH(QString, title);
        QTEST(ChartImageRenderer::fileName(title), "name");
    }

    void formats()
    {
        QCOMPARE(ChartExportFormat::fromRawValue(u"PNG"),
                 std::optional<ChartExportFormat>(ChartExportFormat::png));
        QCOMPARE(ChartExportFormat::fromRawValue(u"PDF"),
                 std::optional<ChartExportFormat>(ChartExportFormat::pdf));
        // Raw values are matched with their case: "PNG" is a format, "png" is not. Suffixes are
        // lower case.
        QVERIFY(!ChartExportFormat::fromRawValue(u"png"));
        QCOMPARE(ChartExportFormat(ChartExportFormat::pdf).suffix(), QString("pdf"));
    }

    void renderGivesADoubleSizePngAndAOnePagePdf()
    {
        std::unique_ptr<QChartView> view(lineChart(QChart::ChartThemeDark));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // Background and size are noted before rendering, to show afterwards that the export put
        // the chart on screen back as it was.
        const QBrush screenBackground = view->chart()->backgroundBrush();
        const QSizeF screenSize = view->chart()->size();

        const ChartImages images = ChartImageRenderer::render(view.get(), "Sonne und Ladungen", "März 2026");
        QImage png;
        QVERIFY(png.loadFromData(images.png, "PNG"));
        QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots");
        png.save(QCoreApplication::applicationDirPath() + "/screenshots/chart-export.png");
        // The picture is 1000 units wide at double scale. Its height exceeds 2 * 260 = 520 because
        // the texts stand above the chart.
        QCOMPARE(png.width(), 2000);
        QVERIFY(png.height() > 2 * 260);
        QCOMPARE(png.pixelColor(4, 4), QColor(Qt::white));
        // Light on white although the chart is dark on screen: the chart's
        // own corner (left edge of the chart area, below the texts) is white.
        QCOMPARE(png.pixelColor(2 * 30, png.height() / 2), QColor(Qt::white));

        QVERIFY(images.pdf.startsWith("%PDF"));
        // The character after "/Page" is part of each pattern; a bare "/Type /Page" would also
        // match the page tree's "/Type /Pages".
        QCOMPARE(images.pdf.count("/Type /Page\n") + images.pdf.count("/Type /Page\r") +
                     images.pdf.count("/Type /Page>>") + images.pdf.count("/Type /Page "),
                 1);
        QVERIFY(images.pdf.contains("/Count 1"));
        // The page starts at 0 and has the PNG's size at half scale, so both formats have the same
        // proportions.
        QCOMPARE(mediaBox(images.pdf), (QList<int>{false, 1000, png.height() / 2}));
        QVERIFY(pdfHasTitle(images.pdf, "Sonne und Ladungen"));

        // The screen keeps its look.
        QCOMPARE(view->chart()->backgroundBrush(), screenBackground);
        QCOMPARE(view->chart()->size(), screenSize);

        // Without a subtitle the chart follows the title directly.
        const ChartImages plain = ChartImageRenderer::render(view.get(), "Sonne und Ladungen");
        QImage plainPng;
        QVERIFY(plainPng.loadFromData(plain.png, "PNG"));
        // The line of the subtitle takes up height, so leaving it out must make the picture lower.
        QVERIFY(plainPng.height() < png.height());
    }

    void copyOffersOneItemWithBothFormats()
    {
        std::unique_ptr<QChartView> view(lineChart());
        const ChartImages images = ChartImageRenderer::render(view.get(), "PV-Erzeugung");
        images.copy();
        const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
        QVERIFY(pasted);
        // Both formats sit in one clipboard item, and their order counts in this comparison: PNG
        // first.
        QCOMPARE(pasted->formats(), (QStringList{"image/png", "application/pdf"}));
        QCOMPARE(pasted->data("image/png"), images.png);
        QCOMPARE(pasted->data("application/pdf"), images.pdf);

        // This text serves as a marker: copying an empty render must throw before it touches the
        // clipboard, so the marker is still there at the end.
        QGuiApplication::clipboard()->setText("vorher");
        try {
            ChartImages{}.copy();
            // QFAIL records the failure and returns from the test; it does not throw, so the catch
            // below does not swallow it.
            QFAIL("an empty render was copied");
        } catch (const ChartExportError& error) {
            QCOMPARE(error.message(),
                     QString("Die Grafik konnte nicht für die Zwischenablage vorbereitet werden."));
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("vorher"));
    }

    void switchAndPanelFollowTheSharedSettings()
    {
        // "Flächen" is neither of the two presentations on offer. Both buttons then stay
        // unchecked, while the width text falls back to the line's.
        ChartSettings::setPresentation("Flächen"); // written by something else
        ChartTools first(lineChart(), "Sonne und Ladungen");
        ChartTools second(lineChart(), "PV-Erzeugung");
        QVERIFY(!button(&first, "chartLinesButton")->isChecked());
        QVERIFY(!button(&first, "chartBarsButton")->isChecked());
        QCOMPARE(widthText(&first), QString("Linienstärke: 2,0 pt"));
        QCOMPARE(button(&first, "chartBarsButton")->accessibleName(), QString("Sonne und Ladungen: Balken"));

        button(&first, "chartBarsButton")->click();
        QCOMPARE(ChartSettings::presentation(), QString("Balken"));
        QVERIFY(button(&second, "chartBarsButton")->isChecked()); // the other chart follows at once
        QCOMPARE(widthText(&second), QString("Balkenbreite: 70 %"));

        // Panel, format and status belong to one chart.
        button(&first, "chartSettingsButton")->click();
        QVERIFY(first.expanded());
        QVERIFY(!second.expanded());
        QCOMPARE(button(&first, "chartSettingsButton")->text(), QString("Einstellungen schließen"));
        // Index 1 is PDF in the picker; the second chart keeps its PNG, so the format is not a
        // shared setting.
        first.findChild<QComboBox*>("chartFormatPicker")->setCurrentIndex(1);
        QCOMPARE(first.format(), ChartExportFormat(ChartExportFormat::pdf));
        QCOMPARE(second.format(), ChartExportFormat(ChartExportFormat::png));

        auto* slider = first.findChild<QSlider*>("chartWidthSlider");
        QCOMPARE(slider->accessibleName(), QString("Balkenbreite"));
        // With bars the slider moves in steps of 5 %: position 3 gives 3 * 0.05 = 0.15, shown as
        // 15 %.
        slider->setValue(3);
        QCOMPARE(ChartSettings::barWidth(), 0.15);
        QCOMPARE(widthText(&second), QString("Balkenbreite: 15 %"));
        // Written straight to the settings, past any widget, the value must still show up in the
        // text.
        ChartSettings::setBarWidth(0.95);
        QCOMPARE(widthText(&first), QString("Balkenbreite: 95 %"));

        button(&first, "chartLinesButton")->click();
        // With lines one slider step is half a point, so position 12 gives 6.0.
        first.findChild<QSlider*>("chartWidthSlider")->setValue(12);
        QCOMPARE(ChartSettings::lineWidth(), 6.0);
        QCOMPARE(widthText(&second), QString("Linienstärke: 6,0 pt"));

        // One reset restores the presentation and both widths, including the bar width that is not
        // on display at that moment.
        button(&first, "chartResetButton")->click();
        QCOMPARE(ChartSettings::presentation(), QString("Linie"));
        QCOMPARE(ChartSettings::lineWidth(), 2.0);
        QCOMPARE(ChartSettings::barWidth(), 0.7);
        QCOMPARE(widthText(&second), QString("Linienstärke: 2,0 pt"));
    }

    void copyButtonReportsOnTheStatusLine()
    {
        ChartTools tools(lineChart(), "Sonne und Ladungen", "März 2026");
        QVERIFY(tools.message().isEmpty());
        button(&tools, "chartCopyButton")->click();
        QCOMPARE(tools.message(), QString("Grafik kopiert · Einfügen mit Strg+V."));
        QVERIFY(!tools.failed());
        // The rendered pair is kept after copying; the export test compares file and clipboard
        // with it.
        QVERIFY(tools.images());
        QCOMPARE(tools.findChild<QLabel*>("chartStatusText")->text(), tools.message());
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats().size(), 2);
    }

    void exportSavesTheChosenFormatAndCopies()
    {
        QTemporaryDir folder;
        ChartTools tools(lineChart(), "Sonne und Ladungen", "März 2026");
        tools.findChild<QComboBox*>("chartFormatPicker")->setCurrentIndex(1);
        button(&tools, "chartExportButton")->click();
        // The dialog is found right after the click, so opening it does not block; a blocking
        // dialog would stop the test inside click().
        auto* dialog = tools.findChild<QFileDialog*>("chartExportDialog");
        QVERIFY(dialog);
        QVERIFY(dialog->selectedFiles().value(0).endsWith("/Enlumo-Sonne-und-Ladungen.pdf"));

        const QString path = folder.filePath("Sonne.pdf");
        dialog->selectFile(path);
        // QFileDialog makes accept() protected. Through the QDialog base it is public, and being
        // virtual it still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept(); // as the dialog's own button does
        // The message is waited for, as the save need not be finished when accept() returns.
        QTRY_COMPARE(tools.message(), QString("Grafik gespeichert und kopiert · Einfügen mit Strg+V."));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), tools.images()->pdf);
        // The clipboard gets the PNG too although PDF was chosen for the file.
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data("image/png"), tools.images()->png);
    }

    void failedAndCancelledSaves()
    {
        QTemporaryDir folder;
        // An empty regular file takes the place of a folder, so writing below it fails whatever
        // rights the user has.
        QFile blocker(folder.filePath("kein-ordner"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        ChartTools tools(lineChart(), "PV-Erzeugung");
        button(&tools, "chartExportButton")->click();
        auto* dialog = tools.findChild<QFileDialog*>("chartExportDialog");
        dialog->selectFile(folder.filePath("kein-ordner/grafik.png")); // its folder is a file
        static_cast<QDialog*>(dialog)->accept();                       // as the dialog's own button does
        QTRY_VERIFY(tools.failed());
        QVERIFY(tools.message().startsWith("Export fehlgeschlagen: "));

        // A cancelled dialog clears the line and leaves the failure flag.
        QTRY_VERIFY(!tools.findChild<QFileDialog*>("chartExportDialog"));
        button(&tools, "chartExportButton")->click();
        tools.findChild<QFileDialog*>("chartExportDialog")->reject();
        QVERIFY(tools.message().isEmpty());
        // The tools are never shown here, so isVisible() would be false in any case; isVisibleTo()
        // asks whether the status would show along with its parent.
        QVERIFY(!tools.findChild<QWidget*>("chartStatus")->isVisibleTo(&tools));
    }
};

ENLUMO_TEST(ChartToolsTest)
#include "tst_ChartTools.moc"
