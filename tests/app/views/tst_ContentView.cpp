#include "WindowFixture.h"
#include "app/Navigation.h"
#include "app/views/ContentView.h"
#include "app/views/Sidebar.h"
#include "core/PersistenceActivity.h"
#include "meter/MeterStore.h"
#include "overview/OverviewState.h"
#include "platform/Settings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

QString storedLastPage()
{
    return Settings::open()->value(Navigation::lastPageKey).toString();
}

QString shownPage(const ContentView& view)
{
    return view.page() ? view.page()->rawValue() : QStringLiteral("<keine>");
}

QString header(const ContentView& view)
{
    const auto* title = view.currentPage()->findChild<QLabel*>(QStringLiteral("pageTitle"));
    return title ? title->text() : QString();
}

QFileDialog* exportDialog(const ContentView& view)
{
    return view.window()->findChild<QFileDialog*>(QStringLiteral("csvExportDialog"));
}

// Chooses the file in the open export dialog and waits for the write.
void exportTo(ContentView& view, const QString& path)
{
    QFileDialog* dialog = exportDialog(view);
    QVERIFY(dialog);
    // What the dialog reports for the user's choice, and then it closes.
    emit dialog->fileSelected(path);
    QMetaObject::invokeMethod(dialog, "reject");
    QTRY_VERIFY(!view.exporting());
    // Closed, it goes at its deferred deletion; the next export finds its own.
    QTRY_VERIFY(!exportDialog(view));
}

} // namespace

class ContentViewTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void lastPageIsRestored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("storedAfterwards");
        QTest::newRow("a page") << "Datenquellen"
                                << "Datenquellen"
                                << "Datenquellen";
        QTest::newRow("former title") << "Jahresprognose"
                                      << "Erzeugung & Zählerszenarien"
                                      << "Erzeugung & Zählerszenarien";
        // The dashboard is already shown, so nothing changes and nothing is stored.
        QTest::newRow("no page") << "Irgendwas"
                                 << "Mein Dashboard"
                                 << "Irgendwas";
    }
    void lastPageIsRestored()
    {
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        QFETCH(QString, storedAfterwards);
        Settings::open()->setValue(Navigation::lastPageKey, stored);
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        QCOMPARE(shownPage(view), opened);
        QCOMPARE(storedLastPage(), storedAfterwards);
        QCOMPARE(view.sidebar()->page()->rawValue(), opened);
    }

    void chosenPageReopensAfterARestart()
    {
        StoreFixture f;
        {
            ContentView view(f.store);
            view.show();
            view.setPage(Page::billing);
            // No selection shows the overview and keeps the stored page.
            view.setPage(std::nullopt);
            QCOMPARE(header(view), QStringLiteral("Überblick"));
            QCOMPARE(storedLastPage(), QStringLiteral("Ablesezeiträume"));
        }
        ContentView restarted(f.store);
        restarted.show();
        QCOMPARE(shownPage(restarted), QStringLiteral("Ablesezeiträume"));
    }

    void navigationRequests_data()
    {
        QTest::addColumn<QString>("startPage");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a page title") << "Aktuell"
                                      << "Mein Dashboard"
                                      << "Mein Dashboard";
        QTest::newRow("the page already shown") << "Datentabelle"
                                                << "Datentabelle"
                                                << "Datentabelle";
        QTest::newRow("other letter case") << "Aktuell"
                                           << "datentabelle"
                                           << "Aktuell";
        QTest::newRow("no page at all") << "Aktuell"
                                        << "Nirgendwo"
                                        << "Aktuell";
        QTest::newRow("search keeps the page") << "Aktuell"
                                               << "search"
                                               << "Aktuell";
    }
    void navigationRequests()
    {
        QFETCH(QString, startPage);
        QFETCH(QString, request);
        QFETCH(QString, shown);
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        view.setPage(*Page::fromRawValue(startPage));
        f.store.setNavigationRequest(request);
        QCOMPARE(shownPage(view), shown);
        QCOMPARE(f.store.navigationRequest(), std::nullopt);
        // Carried out once: the same request works again.
        view.setPage(Page::live);
        f.store.setNavigationRequest(request);
        if (Page::fromRawValue(request))
            QCOMPARE(shownPage(view), request);
    }

    void searchRequestFocusesTheSearchField()
    {
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        f.store.setNavigationRequest(QStringLiteral("search"));
        QTRY_VERIFY(view.findChild<QLineEdit*>(QStringLiteral("navigationSearch"))->hasFocus());
    }

    void exportRequestOpensTheTableAndItsDialogEvenWithoutRows()
    {
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        view.setPage(Page::meter);
        f.store.setNavigationRequest(QStringLiteral("export"));
        QCOMPARE(shownPage(view), QStringLiteral("Datentabelle"));
        QVERIFY(view.exporting());
        QVERIFY(exportDialog(view)->isVisible());
        QVERIFY(exportDialog(view)->selectedFiles().first().endsWith(QLatin1String("Enlumo-Monat.csv")));
        QCOMPARE(f.store.navigationRequest(), std::nullopt);

        const QString path = TestSupport::sandboxRoot() + QStringLiteral("/leer.csv");
        exportTo(view, path);
        QTRY_VERIFY(QFile::exists(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // The header line alone.
        QCOMPARE(bytes.count('\n'), 1);
        QVERIFY(bytes.endsWith("Zeitraum\n"));
    }

    void exportWritesTheMonthsAndAFailureLastsOnlyUntilTheNextExport()
    {
        StoreFixture f;
        f.loadStartData();
        ContentView view(f.store);
        view.show();
        view.setPage(Page::overview);
        QTRY_VERIFY(!view.overview().buckets().isEmpty());
        auto* csv = view.currentPage()->findChild<QPushButton*>(QStringLiteral("csvButton"));
        QTRY_VERIFY(csv->isEnabled());

        // A file where the folder should be makes the write fail.
        QFile blocker(TestSupport::sandboxRoot() + QStringLiteral("/datei"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString blocked = blocker.fileName() + QStringLiteral("/monate.csv");
        csv->click();
        exportTo(view, blocked);
        auto* banner = view.findChild<QLabel*>(QStringLiteral("exportErrorBanner"));
        QTRY_VERIFY(banner->isVisible());
        QVERIFY(banner->text().startsWith(QStringLiteral("Export fehlgeschlagen: ")));

        csv->click();
        QVERIFY(banner->isHidden());
        const QString path = TestSupport::sandboxRoot() + QStringLiteral("/monate.csv");
        exportTo(view, path);
        QVERIFY(banner->isHidden());
        QTRY_VERIFY(QFile::exists(path)); // put in place whole, or not at all
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), view.overview().buckets().size() + 1);
        QVERIFY(lines.first().endsWith("Zeitraum"));
    }

    void frameShowsWhatEachPageNeeds_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<bool>("warning");
        QTest::newRow("overview") << "Überblick"
                                  << "" << true << true;
        QTest::newRow("table") << "Datentabelle"
                               << "" << true << true;
        QTest::newRow("sources") << "Datenquellen"
                                 << "Herkunft, Abdeckung und Aktualität" << false << true;
        QTest::newRow("meter") << "Zählerstände"
                               << "Morgens ablesen · lokal speichern · Netzsaldo verfolgen" << false << false;
        QTest::newRow("billing") << "Ablesezeiträume"
                                 << "Offizielle Ablesung als Startlinie deiner Jahresbilanz" << false
                                 << false;
    }
    void frameShowsWhatEachPageNeeds()
    {
        QFETCH(QString, page);
        QFETCH(QString, subtitle);
        QFETCH(bool, csv);
        QFETCH(bool, warning);
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        view.setPage(*Page::fromRawValue(page));
        QWidget* frame = view.currentPage();
        QCOMPARE(frame->objectName(), QStringLiteral("pageFrame"));
        QCOMPARE(header(view), page);
        const QString caption = frame->findChild<QLabel*>(QStringLiteral("pageSubtitle"))->text();
        // Elsewhere the subtitle describes the prepared rows.
        QCOMPARE(caption,
                 subtitle.isEmpty() ? QStringLiteral("Keine Daten im gewählten Zeitraum") : subtitle);
        QCOMPARE(frame->findChild<QPushButton*>(QStringLiteral("csvButton")) != nullptr, csv);
        QCOMPARE(frame->findChild<QWidget*>(QStringLiteral("sourceWarning")) != nullptr, warning);
        QVERIFY(frame->findChild<QPushButton*>(QStringLiteral("refreshButton"))->isEnabled());
    }

    void sourceWarning_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("hasReading");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("shown");
        QTest::newRow("all loaded") << false << true << false << false;
        QTest::newRow("an offline copy") << true << true << false << true;
        QTest::newRow("no reading, not loading") << false << false << false << true;
        QTest::newRow("no reading while loading") << false << false << true << false;
    }
    void sourceWarning()
    {
        QFETCH(bool, cached);
        QFETCH(bool, hasReading);
        QFETCH(bool, loading);
        QFETCH(bool, shown);
        QList<SourceState> states;
        for (Source source : Source::allCases()) {
            SourceState state(source, Reading());
            // The retired feed never counts, whatever it shows.
            state.cached = source.isRetired();
            if (source.isRetired())
                state.reading.reset();
            states << state;
        }
        states[0].cached = cached;
        if (!hasReading)
            states[0].reading.reset();
        QCOMPARE(ContentView::showsSourceWarning(states, loading), shown);
    }

    void bannersShowStartupMessageAndSavesInFlight()
    {
        StoreFixture f;
        f.store.setStartupMessage(QStringLiteral(" Verbindungsangaben konnten nicht geladen werden: kaputt"));
        ContentView view(f.store);
        view.show();
        auto* startup = view.findChild<QLabel*>(QStringLiteral("startupBanner"));
        QVERIFY(startup->isVisible());
        QCOMPARE(startup->text(), f.store.startupMessage());
        auto* saving = view.findChild<QWidget*>(QStringLiteral("savingBanner"));
        QVERIFY(saving->isHidden());
        {
            PersistenceActivity::Scope write;
            QVERIFY(saving->isVisible());
        }
        QVERIFY(saving->isHidden());
    }

    void locationBannerNamesTheInstalledCopy()
    {
        // The test program runs from the build tree; the installed copy lies at
        // the per-user install place.
        const QString installed = QDir::homePath() + QStringLiteral("/.local/opt/Enlumo");
        QDir().mkpath(installed);
        QFile info(installed + QStringLiteral("/Info.json"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(R"({"identifier":"be.zq4.Enlumo","version":"0.0.1","build":"1"})");
        info.close();
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        auto* location = view.findChild<QLabel*>(QStringLiteral("locationBanner"));
        QVERIFY(location->isVisible());
        QVERIFY2(location->text().startsWith(QStringLiteral("Enlumo läuft aus ")),
                 qPrintable(location->text()));
        QVERIFY(location->text().contains(QStringLiteral(". Installierte Kopie: ") + installed +
                                          QLatin1Char('.')));
    }

    void noInstalledCopyNoLocationBanner()
    {
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        QVERIFY(view.findChild<QLabel*>(QStringLiteral("locationBanner"))->isHidden());
    }

    void quickHelpButtonsOpenTheirPages()
    {
        StoreFixture f;
        ContentView view(f.store);
        view.show();
        view.setPage(Page::help);
        view.currentPage()->findChild<QPushButton*>(QStringLiteral("helpStep2"))->click();
        QCOMPARE(shownPage(view), QStringLiteral("Zählerstände"));
        QVERIFY(!f.store.quickMeterEntry());

        view.setPage(Page::help);
        view.currentPage()->findChild<QPushButton*>(QStringLiteral("helpStep5"))->click();
        QCOMPARE(shownPage(view), QStringLiteral("Sichern & Wiederherstellen"));
        QCOMPARE(view.sidebar()->page()->rawValue(), QStringLiteral("Sichern & Wiederherstellen"));
        QCOMPARE(storedLastPage(), QStringLiteral("Sichern & Wiederherstellen"));

        view.setPage(Page::help);
        bool flagSetFirst = false;
        connect(&f.store, &EnergyStore::quickMeterEntryChanged, this, [&](bool requested) {
            if (requested)
                flagSetFirst = view.page() == Page::help;
        });
        view.currentPage()->findChild<QPushButton*>(QStringLiteral("helpMeterEntry"))->click();
        QCOMPARE(shownPage(view), QStringLiteral("Zählerstände"));
        QVERIFY(flagSetFirst);
        // The meter page took the request: today's entry is open, the flag consumed.
        QVERIFY(view.currentPage()->findChild<QWidget*>(QStringLiteral("meterReadingEditor")));
        QVERIFY(!f.store.quickMeterEntry());
    }

    void meterChangesAskForOneBackup()
    {
        StoreFixture f;
        ContentView view(f.store);
        QVERIFY(!f.store.backupScheduled());
        emit f.store.meter().readingsChanged();
        QVERIFY(f.store.backupScheduled());
    }
};

ENLUMO_TEST(ContentViewTest)
#include "tst_ContentView.moc"
