#include "WindowFixture.h"
#include "app/Page.h"
#include "app/views/ContentView.h"
#include "app/views/MainWindow.h"
#include "dashboard/views/DashboardFittedLabel.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <functional>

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

// Labels whose name assistive technology reads differs from their text, and
// fields it reads without any name. A combo box is left out: on this desktop
// it is read by its current choice.
QStringList misread(const QWidget* window)
{
    QStringList found;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty())
            continue;
        const QString shown = displayedText(label);
        const QString read = spokenName(label);
        if (read != shown)
            found << QStringLiteral("„%1“ (%2) is read as „%3“")
                         .arg(shown.left(60), label->objectName(), read.left(60));
    }
    for (QWidget* field : window->findChildren<QWidget*>()) {
        const bool editable = qobject_cast<QLineEdit*>(field) || qobject_cast<QAbstractSpinBox*>(field) ||
                              qobject_cast<QAbstractSlider*>(field);
        // The line edit inside a spin box or combo box is read through its owner.
        const QWidget* owner = field->parentWidget();
        if (!editable || !field->isVisibleTo(window) || qobject_cast<const QAbstractSpinBox*>(owner) ||
            qobject_cast<const QComboBox*>(owner) || field->inherits("QScrollBar"))
            continue;
        if (spokenName(field).isEmpty())
            found << QStringLiteral("field %1 (%2) is read without a name")
                         .arg(QString::fromLatin1(field->metaObject()->className()), field->objectName());
    }
    return found;
}

// Shows each page of the sidebar in turn and lists what `problems` still finds
// on it after waiting up to `settle` ms; `shown` then sees the page.
QStringList onEveryPage(MainWindow& window, const std::function<QStringList(const QWidget*)>& problems,
                        int settle, const std::function<void(Page)>& shown = {})
{
    QStringList found;
    for (Page page : Page::allCases()) {
        window.content()->setPage(page);
        // A new page shows on the next turn of the event loop: checked before
        // that, only the page before it would be looked at.
        if (!QTest::qWaitFor([&] { return window.content()->currentPage()->isVisible(); }, 30000)) {
            found << page.rawValue() + QStringLiteral(": not shown");
            continue;
        }
        // A page's stores may finish loading after it shows, and a block
        // rebuilt then needs a few turns of layout requests before the
        // scroll area gives it its height: what counts is the settled page.
        QStringList onPage;
        // Not an error by itself: a page still wrong after the wait is listed below.
        (void)QTest::qWaitFor(
            [&] {
                onPage = problems(&window);
                return onPage.isEmpty();
            },
            settle);
        for (const QString& problem : onPage)
            found << page.rawValue() + QStringLiteral(": ") + problem;
        if (shown)
            shown(page);
    }
    for (const QString& problem : found)
        qWarning("%s", qPrintable(problem));
    return found;
}

} // namespace

// Every page of the sidebar at the window's default size and at its smallest,
// with long texts where they can be long: no label shows less than its text,
// and each is read as it shows.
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

        const QStringList problems = onEveryPage(window, cutLabels, 10000, [&](Page page) {
            window.grab().save(folder + QStringLiteral("/%1x%2-%3.png")
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(int(Page::Value(page)), 2, 10, QLatin1Char('0')));
        });
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 labels cut off").arg(problems.size())));
    }

    // A screen reader reads each label as the text it shows, and no field
    // without a name.
    void everyLabelIsReadAsItShows()
    {
        StoreFixture f;
        f.loadStartData();
        f.store.setStartupMessage(longMessage);
        MainWindow window(f.store);
        window.resize(1380, 940);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A name follows its text at once: the short wait only lets late
        // loading stores fill the page.
        const QStringList problems = onEveryPage(window, misread, 1000);
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 controls misread").arg(problems.size())));
    }
};

ENLUMO_TEST(PageGalleryTest)
#include "tst_PageGallery.moc"
