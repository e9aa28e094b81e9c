#pragma once

#include "feeds/LiveReading.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class EnergyStore;
class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray menu: both plants' live power at a glance, the way back to the
// main window, the quick meter entry, a live refresh and quitting. A tray
// icon has no text title here, so the store's menu text is the tool tip and
// the menu's first line. Its lines are worked out afresh whenever the menu
// opens and whenever the live readings change.
class MenuStatus : public QObject
{
    Q_OBJECT

public:
    // openWindow shows the main window and brings it to the front.
    MenuStatus(EnergyStore& store, std::function<void()> openWindow, QObject* parent = nullptr);
    ~MenuStatus() override;

    QMenu* menu() const { return m_menu; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Shows the icon in the tray when the desktop has one.
    void show();

    // "PV: 1.113 W" when both plants are current, else "PV: aktuelle Summe unvollständig".
    static QString pvLine(const QList<LiveReading>& readings, const QDateTime& now);
    // "PV Haus: 812 W", or "PV Haus: veraltet / unbekannt".
    static QString plantLine(Source plant, const QList<LiveReading>& readings, const QDateTime& now);

private:
    void updateLines();

    EnergyStore& m_store;
    std::function<void()> m_openWindow;
    QMenu* m_menu;
    QSystemTrayIcon* m_tray;
    QAction* m_title;
    QAction* m_pvLine;
    QAction* m_houseLine;
    QAction* m_studioLine;
};
