#include "support/TestRegistry.h"
#include "ui/views/SidewaysScrollArea.h"

#include <QGroupBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// Within a page that scrolls down, the area shows all of its content's
// height at any width, and scrolls sideways with a bar where it is narrower
// than its content, also after the window changed its width.
class SidewaysScrollAreaTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTheWholeHeight_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("wide") << QList<int>{900};
        QTest::newRow("narrow") << QList<int>{300};
        QTest::newRow("narrowed") << QList<int>{900, 300};
        QTest::newRow("widened") << QList<int>{300, 900};
    }
    void showsTheWholeHeight()
    {
        QFETCH(QList<int>, widths);
        QScrollArea page;
        page.setWidgetResizable(true);
        page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        auto* box = new QGroupBox(QStringLiteral("Tabelle"), body);
        auto* inBox = new QVBoxLayout(box);
        auto* area = new SidewaysScrollArea(box);
        auto* content = new QWidget;
        content->setMinimumSize(500, 40);
        area->setWidget(content);
        inBox->addWidget(area);
        column->addWidget(box);
        column->addStretch(1);
        page.setWidget(body);
        page.resize(widths.first(), 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The rows arrive after the page shows, as a table's do.
        content->setMinimumSize(500, 200);
        QTRY_VERIFY(area->viewport()->height() >= 200);

        for (int width : widths) {
            page.resize(width, 600);
            const bool sideways = area->width() < content->minimumWidth();
            const QScrollBar* across = area->horizontalScrollBar();
            QTRY_COMPARE(across->isVisible(), sideways);
            QTRY_COMPARE(area->viewport()->height(), content->minimumHeight());
            QCOMPARE(area->verticalScrollBar()->maximum(), 0);
            QCOMPARE(area->height(), content->minimumHeight() + (sideways ? across->height() : 0));
        }
    }
};

ENLUMO_TEST(SidewaysScrollAreaTest)
#include "tst_SidewaysScrollArea.moc"
