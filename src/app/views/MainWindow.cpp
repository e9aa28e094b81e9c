#include "MainWindow.h"

#include "ContentView.h"
#include "app/EnergyStore.h"
#include "feeds/LiveStore.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"
#include "ui/views/Icons.h"
#include "ui/views/Style.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QToolBar>

MainWindow::MainWindow(EnergyStore& store, QWidget* parent, const QString& dataDirectory)
    : QMainWindow(parent), m_store(store)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Enlumo"));
    setWindowIcon(Icons::symbol(QStringLiteral("bolt.circle.fill")));
    setLocale(QLocale(QLocale::German, QLocale::Germany));
    setMinimumSize(900, 600);
    resize(1380, 940);
    // Menus and toolbar before the page: a reader meets them in the order
    // the screen shows them.
    addCommands();
    addChartStylePicker();
    m_content = new ContentView(store, this, dataDirectory);
    setCentralWidget(m_content);
    // A text field takes Ctrl+E as "end of line" and Ctrl+N as "next line"
    // before a window shortcut sees it; the override is refused below.
    QCoreApplication::instance()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!m_commandKeys.contains(QKeySequence(key->keyCombination())))
        return false;
    // Left unaccepted, the key goes on to the window's command.
    event->ignore();
    return true;
}

void MainWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_hidesOnClose) {
        // Without a tray nothing could bring the window back: closing quits,
        // through the quit request that refuses while saves run.
        event->ignore();
        QCoreApplication::quit();
        return;
    }
    event->accept();
    hide();
}

void MainWindow::addChartStylePicker()
{
    auto* bar = addToolBar(QStringLiteral("Werkzeuge"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto* title = new QLabel(QStringLiteral("Diagramme"), bar);
    title->setContentsMargins(0, 0, 6, 0);
    bar->addWidget(title);
    m_chartStyle = new QComboBox(bar);
    m_chartStyle->setObjectName(QStringLiteral("chartStyle"));
    m_chartStyle->setAccessibleName(QStringLiteral("Diagramme"));
    m_chartStyle->setToolTip(QStringLiteral("Darstellung für alle Diagrammseiten; Auswahl wird gespeichert"));
    m_chartStyle->setFixedWidth(150);
    m_chartStyle->addItem(QStringLiteral("Linien"), ChartSettings::lines);
    m_chartStyle->addItem(QStringLiteral("Balken"), ChartSettings::bars);
    const auto showStored = [this] {
        const int index = m_chartStyle->findData(ChartSettings::presentation());
        // A stored value that is neither draws lines, so the picker shows none.
        m_chartStyle->setCurrentIndex(index);
    };
    showStored();
    ObservedSettings::shared().watch(this, {ChartSettings::presentationKey}, showStored);
    connect(m_chartStyle, &QComboBox::activated, this,
            [this](int index) { ChartSettings::setPresentation(m_chartStyle->itemData(index).toString()); });
    bar->addWidget(m_chartStyle);
}

void MainWindow::addCommands()
{
    const auto request = [this](const QString& target) {
        return [this, target] { m_store.setNavigationRequest(target); };
    };
    const auto command = [this](QMenu* menu, const QString& title, const QKeySequence& keys,
                                const QString& name, auto action) {
        // A menu takes "&" as a shortcut marker; the title shows as written.
        QAction* item = menu->addAction(Style::shownText(title));
        item->setObjectName(name);
        item->setShortcut(keys);
        // Reachable while the window has focus anywhere, also with the menu bar hidden.
        item->setShortcutContext(Qt::WindowShortcut);
        m_commandKeys.append(keys);
        addAction(item);
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    const auto ctrl = [](int key) { return QKeySequence(Qt::CTRL | key); };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Datei"));
    command(file, QStringLiteral("Einstellungen"), ctrl(Qt::Key_Comma), QStringLiteral("commandSettings"),
            request(QStringLiteral("Betrieb & Erinnerungen")));
    file->addSeparator();
    command(file, QStringLiteral("Zählerstand erfassen"), ctrl(Qt::Key_N),
            QStringLiteral("commandMeterEntry"), [this] {
                // The flag first, so the meter page opens with the entry requested.
                m_store.setQuickMeterEntry(true);
                m_store.setNavigationRequest(QStringLiteral("Zählerstände"));
            });
    file->addSeparator();
    command(file, QStringLiteral("Beenden"), ctrl(Qt::Key_Q), QStringLiteral("commandQuit"),
            [] { QCoreApplication::quit(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&Ansicht"));
    command(view, QStringLiteral("Bereich suchen"), ctrl(Qt::Key_F), QStringLiteral("commandSearch"),
            request(QStringLiteral("search")));
    command(view, QStringLiteral("Tabelle exportieren"), ctrl(Qt::Key_E), QStringLiteral("commandExport"),
            request(QStringLiteral("export")));
    command(view, QStringLiteral("Aktualisieren"), ctrl(Qt::Key_R), QStringLiteral("commandRefresh"), [this] {
        // The live values follow also when a feed refresh was already running.
        auto refreshBoth = [](QPointer<MainWindow> window, EnergyStore* store) -> QCoro::Task<void> {
            co_await store->refresh();
            if (window)
                co_await store->live().refresh();
        };
        QCoro::connect(refreshBoth(this, &m_store), this, [] {});
    });
    view->addSeparator();
    const std::pair<const char*, const char*> pages[] = {
        {"Dashboard", "Mein Dashboard"},     {"Verlauf", "Überblick"},
        {"Zähler & Kosten", "Zählerstände"}, {"Geräte", "Geräte verwalten"},
        {"Planung", "PV-Startplanung"},      {"Einstellungen", "Betrieb & Erinnerungen"},
    };
    int key = Qt::Key_1;
    for (const auto& [title, page] : pages) {
        command(view, QString::fromUtf8(title), ctrl(key),
                QStringLiteral("commandPage%1").arg(key - Qt::Key_0), request(QString::fromUtf8(page)));
        ++key;
    }
}
