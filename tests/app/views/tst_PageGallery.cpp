#include "WindowFixture.h"
#include "app/Page.h"
#include "app/views/ContentView.h"
#include "app/views/MainWindow.h"
#include "dashboard/views/DashboardFittedLabel.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>

namespace {

const QString longMessage = QStringLiteral(
    " Verbindungsangaben konnten nicht geladen werden: Die Datei „connections.json“ enthält eine Adresse, "
    "die weder mit https:// beginnt noch einen gültigen Rechnernamen nennt, und wurde deshalb nicht "
    "übernommen; es gelten weiter die eingebauten Adressen aller Datenquellen.");

// Why a shown label does not show all of its text, or nothing.
QString cutOff(const QLabel* label)
{
    if (label->text().isEmpty() || !label->pixmap().isNull())
        return QString();
    // A fitted label shrinks its font before it cuts the text.
    if (const auto* fitted = dynamic_cast<const DashboardFittedLabel*>(label)) {
        if (fitted->shownText() != fitted->text())
            return QStringLiteral("cut to „%1“ at %2 px wide").arg(fitted->shownText()).arg(label->width());
        return QString();
    }
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (label->height() + 1 < needed)
            return QStringLiteral("%1 px high, needs %2 at %3 px wide")
                .arg(label->height())
                .arg(needed)
                .arg(label->width());
        return QString();
    }
    const int needed = label->sizeHint().width();
    if (label->width() + 1 < needed)
        return QStringLiteral("%1 px wide, needs %2 on one line").arg(label->width()).arg(needed);
    return QString();
}

QStringList cutLabels(const QWidget* window)
{
    QStringList found;
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window))
            continue;
        const QString why = cutOff(label);
        if (!why.isEmpty())
            found << QStringLiteral("„%1“ (%2): %3").arg(label->text().left(60), label->objectName(), why);
    }
    return found;
}

} // namespace

// Every page of the sidebar at the window's default size and at its smallest,
// with long texts where they can be long: no label shows less than its text.
class PageGalleryTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void everyLabelShowsAllOfItsText_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("default") << QSize(1380, 940);
        QTest::newRow("smallest") << QSize(900, 600);
    }
    void everyLabelShowsAllOfItsText()
    {
        QFETCH(QSize, size);
        StoreFixture f;
        f.loadStartData();
        f.store.setStartupMessage(longMessage);
        MainWindow window(f.store);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString folder =
            QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/gallery");
        QDir().mkpath(folder);

        QStringList problems;
        for (Page page : Page::allCases()) {
            window.content()->setPage(page);
            // A page's stores may finish loading after it shows, and a block
            // rebuilt then needs a few turns of layout requests before the
            // scroll area gives it its height: what counts is the settled page.
            QStringList cut;
            // Not an error by itself: a page still cut after the wait is listed below.
            (void)QTest::qWaitFor(
                [&] {
                    cut = cutLabels(&window);
                    return cut.isEmpty();
                },
                10000);
            for (const QString& problem : cut)
                problems << page.rawValue() + QStringLiteral(": ") + problem;
            window.grab().save(folder + QStringLiteral("/%1x%2-%3.png")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(int(Page::Value(page)), 2, 10, QLatin1Char('0')));
        }
        for (const QString& problem : problems)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 labels cut off").arg(problems.size())));
    }
};

ENLUMO_TEST(PageGalleryTest)
#include "tst_PageGallery.moc"
