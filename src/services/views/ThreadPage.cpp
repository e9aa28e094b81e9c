/*
 * Builds a scrolling page of three group boxes once and then refreshes parts of it in place. The
 * constructor creates the labels and an empty router column, wires two buttons and ends by filling
 * in the current values. After that, PowerServices::changed leads to showRouters(), which pulls
 * the status and router names from the service, while showEvent() leads to showAppleTV(), which
 * pulls the saved connection settings. The scan button just calls the service; the page learns of
 * news through the changed signal. The service is held by reference and must outlive the page.
 */
#include "ThreadPage.h"

#include "feeds/ConnectionPreferences.h"
#include "services/PowerServices.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using Style::button;
using Style::TextStyle;

namespace {

const QString routerNote = QStringLiteral(
    "Die Suche zeigt Bonjour-Ankündigungen im lokalen Netz. Ein gefundener Router bestätigt noch "
    "nicht, dass eine EVE-Steckdose gekoppelt oder erreichbar ist.");

const QString appleTVNote =
    QStringLiteral("Angaben aus deinem Screenshot. Die aktive Rolle als Thread Border Router ist noch nicht "
                   "bestätigt; eine IP-Adresse allein reicht dafür nicht.");

// Each entry becomes a label of its own, in list order. The numbers are part of the text, so
// adding or moving a step means renumbering the others.
const QStringList sharingSteps = {
    QStringLiteral("1. Gerät zuerst in Apple Home einrichten und seine Erreichbarkeit prüfen."),
    QStringLiteral(
        "2. In den Geräteeinstellungen von Apple Home den Kopplungsmodus für einen weiteren Dienst "
        "aktivieren und den neuen Matter-Code übernehmen."),
    QStringLiteral("3. In Enlumo unter Matter den Gerätenamen und diesen Code eintragen. Das Gerät bleibt "
                   "gleichzeitig in Apple Home eingerichtet."),
};

const QString threadNote = QStringLiteral(
    "Thread transportiert die Daten über IPv6 und einen Border Router. Leistung und Energie werden nur "
    "angezeigt, wenn das Gerät passende Matter-Messcluster bereitstellt. Ein klassisches HomeKit-over-Thread-"
    "Gerät benötigt für diesen Weg Matter-Unterstützung.");

// The pixmap is rendered once, at size by size, and the label belongs to the parent widget.
QLabel* symbol(const QString& name, int size, QWidget* parent)
{
    auto* result = new QLabel(parent);
    result->setPixmap(Icons::symbol(name).pixmap(size, size));
    return result;
}

// A symbol before a text, as one row.
QHBoxLayout* symbolRow(const QString& symbolName, int size, QLabel* text, QWidget* parent)
{
    // The layout starts without a parent. The caller has to pass it to addLayout() or setLayout(),
    // which takes ownership; the two labels belong to their parent widget either way.
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(symbol(symbolName, size, parent));
    // The stretch factor gives the text all the spare width, so the symbol stays at its left.
    row->addWidget(text, 1);
    return row;
}

} // namespace

// Members without an initialiser here are set in the body, and showRouters() and showAppleTV() use
// them, so both calls have to stay behind the creation of the labels and the router column.
ThreadPage::ThreadPage(PowerServices& service, QString matterStatus, std::function<void()> openMatter,
                       QWidget* parent)
    : QScrollArea(parent), m_service(service), m_openMatter(std::move(openMatter))
{
    setObjectName(QStringLiteral("threadPage"));
    QVBoxLayout* column = Style::scrollPage(this, 20);
    // The scrolled content widget. The groups and headings need it as their parent to move with
    // the scroll area's content.
    QWidget* body = column->parentWidget();

    QLabel* title = Style::label(QStringLiteral("Thread"), TextStyle::largeTitle, body);
    column->addLayout(symbolRow(QStringLiteral("point.3.connected.trianglepath.dotted"), 28, title, body));
    column->addWidget(Style::secondaryLabel(
        QStringLiteral("Border Router im Heimnetz finden und Matter-over-Thread-Geräte anbinden"),
        TextStyle::body, body));

    QGroupBox* routers =
        Style::group(QStringLiteral("Thread Border Router"), QStringLiteral("routerGroup"), body, 12, 10);
    // The cast is unchecked: it relies on Style::group() having installed a QVBoxLayout on the
    // box. The same holds for the two groups below.
    auto* routerColumn = static_cast<QVBoxLayout*>(routers->layout());
    QPushButton* scan =
        button(QStringLiteral("Thread Border Router suchen"), QStringLiteral("scanButton"), routers);
    routerColumn->addWidget(scan);
    m_status = Style::label(QString(), TextStyle::body, routers);
    m_status->setObjectName(QStringLiteral("threadStatusLabel"));
    routerColumn->addWidget(m_status);
    // The rows get a layout of their own so that showRouters() can empty it completely without
    // touching the button, the status or the note around it. It has to be added to routerColumn
    // before the first row is built, because the rows take their parent widget from it.
    m_routers = new QVBoxLayout;
    m_routers->setSpacing(12);
    routerColumn->addLayout(m_routers);
    routerColumn->addWidget(Style::secondaryLabel(routerNote, TextStyle::caption, routers));
    column->addWidget(routers);

    QGroupBox* appleTV =
        Style::group(QStringLiteral("Dein Apple TV"), QStringLiteral("appleTVGroup"), body, 8, 10);
    auto* appleTVColumn = static_cast<QVBoxLayout*>(appleTV->layout());
    m_appleTVName = Style::label(QString(), TextStyle::headline, appleTV);
    m_appleTVName->setObjectName(QStringLiteral("appleTVName"));
    appleTVColumn->addLayout(symbolRow(QStringLiteral("appletv"), 18, m_appleTVName, appleTV));
    m_appleTVAddress = Style::label(QString(), TextStyle::body, appleTV);
    m_appleTVAddress->setObjectName(QStringLiteral("appleTVAddress"));
    m_appleTVAddress->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    appleTVColumn->addWidget(m_appleTVAddress);
    appleTVColumn->addWidget(Style::secondaryLabel(appleTVNote, TextStyle::callout, appleTV));
    column->addWidget(appleTV);

    QGroupBox* sharing = Style::group(QStringLiteral("Messgerät zusätzlich mit Enlumo verbinden"),
                                      QStringLiteral("sharingGroup"), body, 12, 10);
    auto* sharingColumn = static_cast<QVBoxLayout*>(sharing->layout());
    for (const QString& step : sharingSteps)
        sharingColumn->addWidget(Style::label(step, TextStyle::body, sharing));
    QPushButton* matter =
        button(QStringLiteral("Matter-Kopplung öffnen"), QStringLiteral("openMatterButton"), sharing);
    // The one prominent action of the page.
    matter->setDefault(true);
    // The colours come from the palette's highlight roles, so the button follows the desktop's
    // colour scheme instead of fixed values.
    matter->setStyleSheet(QStringLiteral("QPushButton { background: palette(highlight); color: "
                                         "palette(highlighted-text); border: none; border-radius: 6px; "
                                         "padding: 6px 14px; }"));
    sharingColumn->addWidget(matter);
    // The status text is fixed from here on; no later refresh touches this label.
    QLabel* matterLine =
        Style::label(QStringLiteral("Matter-Controller: ") + matterStatus, TextStyle::caption, sharing);
    matterLine->setObjectName(QStringLiteral("matterStatusLabel"));
    sharingColumn->addWidget(matterLine);
    sharingColumn->addWidget(Style::secondaryLabel(threadNote, TextStyle::callout, sharing));
    column->addWidget(sharing);
    // Takes up the spare height, so the groups stay at the top when the window is taller than the
    // content.
    column->addStretch();

    connect(scan, &QPushButton::clicked, this, [this] { m_service.scanThread(); });
    // The callback may be empty; calling an empty std::function would throw, so a click then does
    // nothing.
    connect(matter, &QPushButton::clicked, this, [this] {
        if (m_openMatter)
            m_openMatter();
    });
    // Passing this as context ends the connection when the page is destroyed, so the lambda cannot
    // run on a deleted page.
    connect(&m_service, &PowerServices::changed, this, [this] { showRouters(); });
    showRouters();
    showAppleTV();
}

// Covers edits made to the settings while the page was hidden. Qt can also send this event when a
// minimised window is restored, which just reads the settings once more.
void ThreadPage::showEvent(QShowEvent* event)
{
    showAppleTV();
    QScrollArea::showEvent(event);
}

// The status text is renewed on every call, the rows only on a difference. The rows themselves
// serve as the record of what is shown: their names are read back and compared with the service's
// list, including order and duplicates. With no rows and no routers both lists are empty, and the
// method stops after the status.
void ThreadPage::showRouters()
{
    m_status->setText(m_service.threadStatus());
    QStringList shown;
    for (int i = 0; i < m_routers->count(); ++i) {
        // The lookup by object name must match the name set on the label below. If the two
        // differed, shown would stay empty and the rows would be rebuilt on every change. The call
        // on widget() also requires that the layout holds nothing but widgets.
        if (auto* name = m_routers->itemAt(i)->widget()->findChild<QLabel*>(QStringLiteral("routerName")))
            shown << name->text();
    }
    // The store changes for many reasons; rebuild the rows only when the list did.
    if (shown == m_service.routers())
        return;
    // takeAt() hands over the layout item but not the widget it manages, so both are deleted, the
    // widget first because it is reached through the item. Taking index 0 until null is returned
    // avoids skipping entries as the layout shrinks.
    while (QLayoutItem* item = m_routers->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& router : m_service.routers()) {
        auto* row = new QWidget(m_routers->parentWidget());
        row->setObjectName(QStringLiteral("routerRow"));
        QLabel* name = Style::label(router, TextStyle::headline, row);
        name->setObjectName(QStringLiteral("routerName"));
        auto* layout = symbolRow(QStringLiteral("network"), 18, name, row);
        // Removes the layout's default margins, which would otherwise add to the spacing of the
        // router column and indent the rows.
        layout->setContentsMargins(0, 0, 0, 0);
        row->setLayout(layout);
        m_routers->addWidget(row);
        // Shown now, not once the layout gets round to it.
        row->show();
    }
}

void ThreadPage::showAppleTV()
{
    const ConnectionSettings settings = ConnectionPreferences::current();
    m_appleTVName->setText(settings.appleTVName);
    m_appleTVAddress->setText(settings.appleTVAddress);
}
