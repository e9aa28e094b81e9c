#include "WindowFixture.h"
#include "app/Page.h"
#include "app/views/ContentView.h"
#include "app/views/MainWindow.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Every text a page can show or read out, hidden parts included: they show
// in other states of the page.
QStringList textsOf(const QWidget* root)
{
    QStringList texts;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        texts << widget->accessibleName() << widget->accessibleDescription() << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            texts << group->title();
        else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            texts << field->placeholderText();
    }
    texts.removeAll(QString());
    return texts;
}

// The Mac's own words and its services' names; Apple's devices (Apple TV,
// Apple Home) are real ones.
const QRegularExpression
    macWording(QStringLiteral("\\b(APFS|Finder|macOS|Mac|DMG|WidgetKit)\\b|\\bApple(?![ -](TV|Home)\\b)"));

} // namespace

// Texts written for the Mac are adapted to this desktop on every page.
class PageWordingTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestSupport::useFreshHome(); }

    void noPageSpeaksOfTheMac()
    {
        StoreFixture f;
        f.loadStartData();
        MainWindow window(f.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Each text once, with the first page that shows it.
        QStringList found;
        QSet<QString> seen;
        for (Page page : Page::allCases()) {
            window.content()->setPage(page);
            for (const QString& text : textsOf(&window)) {
                const QRegularExpressionMatch match = macWording.match(text);
                if (match.hasMatch() && !seen.contains(text)) {
                    seen.insert(text);
                    found << QStringLiteral("%1: „%2“ in „%3“")
                                 .arg(page.rawValue(), match.captured(), text.left(80));
                }
            }
        }
        for (const QString& problem : found)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 texts speak of the Mac").arg(found.size())));
    }
};

ENLUMO_TEST(PageWordingTest)
#include "tst_PageWording.moc"
