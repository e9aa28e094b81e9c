#pragma once

#include <QKeySequence>
#include <QList>
#include <QMainWindow>

class ContentView;
class EnergyStore;
class QComboBox;

// The window "main": the content view, the chart-style picker of the tool
// bar and the menu commands. Closing it only hides it; the application keeps
// running in the tray.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(EnergyStore& store, QWidget* parent = nullptr,
                        const QString& dataDirectory = QString());

    ContentView* content() const { return m_content; }
    // Shows the window and brings it to the front.
    void bringToFront();
    // Whether closing hides the window (a tray is there to bring it back) or quits.
    void setHidesOnClose(bool hides) { m_hidesOnClose = hides; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // The window's commands win over a focused field's own use of their keys.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addCommands();
    void addChartStylePicker();

    EnergyStore& m_store;
    ContentView* m_content = nullptr;
    QComboBox* m_chartStyle = nullptr;
    QList<QKeySequence> m_commandKeys;
    bool m_hidesOnClose = true;
};
