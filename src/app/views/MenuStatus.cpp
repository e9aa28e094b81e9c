/*
 * Keeps a tray icon and its menu in step with the store and turns menu clicks into requests on it.
 * The constructor builds the menu once and keeps pointers to the lines whose text changes;
 * updateLines then rewrites the three power lines in place. Their texts come from two static
 * functions that get the readings and the time as arguments. The meter entry leaves its request in
 * the store before the window callback runs.
 */
#include "MenuStatus.h"

#include "app/EnergyStore.h"
#include "core/Dates.h"
#include "feeds/LiveStore.h"
#include "ui/views/Icons.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// Rounds to whole watts and groups digits by the shared locale: 1112.6 becomes "1.113 W" where a
// dot groups thousands.
QString watts(double value)
{
    return Dates::locale().toString(value, 'f', 0) + QStringLiteral(" W");
}

// A disabled action serves as plain text, since it cannot be triggered. The menu owns it; the
// returned pointer lets the caller change the text later.
QAction* line(QMenu* menu, const QString& text, const QString& name)
{
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    action->setEnabled(false);
    return action;
}

} // namespace

QString MenuStatus::pvLine(const QList<LiveReading>& readings, const QDateTime& now)
{
    int taken = 0;
    double sum = 0;
    for (const LiveReading& reading : readings) {
        if ((reading.source == Source::house || reading.source == Source::studio) && reading.current(now)) {
            ++taken;
            sum += reading.watts.value_or(0);
        }
    }
    // Both plants must have counted, or a partial sum would pass for the total: 812 W and 301 W
    // give "PV: 1.113 W", 812 W alone gives the incomplete text. The test expects one reading per
    // plant in the list.
    if (taken != 2)
        return QStringLiteral("PV: aktuelle Summe unvollständig");
    return QStringLiteral("PV: ") + watts(sum);
}

QString MenuStatus::plantLine(Source plant, const QList<LiveReading>& readings, const QDateTime& now)
{
    const QString start = plant.title() + QStringLiteral(": ");
    for (const LiveReading& reading : readings) {
        if (reading.source != plant)
            continue;
        if (reading.current(now) && reading.watts)
            return start + watts(*reading.watts);
        // The plant's first reading decides: if it is stale or has no value, later ones are not
        // tried.
        break;
    }
    return start + QStringLiteral("veraltet / unbekannt");
}

MenuStatus::MenuStatus(EnergyStore& store, std::function<void()> openWindow, QObject* parent)
    : QObject(parent), m_store(store), m_openWindow(std::move(openWindow)), m_menu(new QMenu),
      m_tray(new QSystemTrayIcon(this))
{
    m_menu->setObjectName(QStringLiteral("menuStatus"));
    m_title = line(m_menu, store.menuPowerText(), QStringLiteral("menuPowerText"));
    m_menu->addSeparator();
    line(m_menu, QStringLiteral("Enlumo · Hintergrundbetrieb"), QStringLiteral("menuBackground"));
    m_pvLine = line(m_menu, QString(), QStringLiteral("menuPvLine"));
    QAction* open = m_menu->addAction(QStringLiteral("Enlumo öffnen"));
    open->setObjectName(QStringLiteral("menuOpen"));
    m_houseLine = line(m_menu, QString(), QStringLiteral("menuHouse"));
    m_studioLine = line(m_menu, QString(), QStringLiteral("menuStudio"));
    QAction* entry = m_menu->addAction(QStringLiteral("Zählerstand erfassen …"));
    entry->setObjectName(QStringLiteral("menuMeterEntry"));
    QAction* refresh = m_menu->addAction(QStringLiteral("Jetzt aktualisieren"));
    refresh->setObjectName(QStringLiteral("menuRefresh"));
    m_menu->addSeparator();
    line(m_menu, QStringLiteral("Misst, solange Enlumo läuft und der Rechner wach ist."),
         QStringLiteral("menuNote"));
    QAction* quit = m_menu->addAction(QStringLiteral("Enlumo beenden"));
    quit->setObjectName(QStringLiteral("menuQuit"));

    connect(open, &QAction::triggered, this, [this] { m_openWindow(); });
    connect(entry, &QAction::triggered, this, [this] {
        m_store.setQuickMeterEntry(true);
        m_store.setNavigationRequest(QStringLiteral("Zählerstände"));
        m_openWindow();
    });
    connect(refresh, &QAction::triggered, this,
            [this] { QCoro::connect(m_store.live().refresh(), this, [] {}); });
    // The normal quit request, which refuses while saves run.
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });

    // A reading can grow stale without a change signal, so the lines are also worked out just
    // before the menu shows.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { updateLines(); });
    connect(&store.live(), &LiveStore::readingsChanged, this, [this] { updateLines(); });
    connect(&store, &EnergyStore::menuPowerTextChanged, this, [this](const QString& text) {
        m_title->setText(text);
        m_tray->setToolTip(text);
    });

    m_tray->setIcon(Icons::symbol(QStringLiteral("bolt.circle.fill")));
    m_tray->setToolTip(store.menuPowerText());
    m_tray->setContextMenu(m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A click opens the menu, as on a menu bar.
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    updateLines();
}

MenuStatus::~MenuStatus()
{
    // The menu has no parent, since a QMenu accepts only a widget as one. The tray icon is a child
    // and goes later, in the QObject destructor.
    delete m_menu;
}

void MenuStatus::show()
{
    m_tray->show();
}

void MenuStatus::updateLines()
{
    const QList<LiveReading>& readings = m_store.live().readings();
    // One time for all three lines, so they judge a reading's age alike.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_pvLine->setText(pvLine(readings, now));
    m_houseLine->setText(plantLine(Source::house, readings, now));
    m_studioLine->setText(plantLine(Source::studio, readings, now));
}
