#pragma once

#include "ChartExport.h"
#include "ChartExportFormat.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QFileDialog;
class QLabel;
class QSlider;
class QToolButton;

// The tools under every chart: the switch between lines and bars, a panel
// with the line or bar width, the file format and a reset, and buttons that
// copy the chart as PNG and PDF or export it to a file. The presentation and
// widths are the application-wide chart settings; panel, format and status
// line belong to this one chart. The wrapped chart follows the settings
// itself.
class ChartTools : public QWidget
{
    Q_OBJECT

public:
    ChartTools(QWidget* chart, const QString& title, const QString& subtitle = QString(),
               QWidget* parent = nullptr);

    QWidget* chart() const { return m_chart; }
    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    // The second line of the exported images, for charts whose period changes.
    void setSubtitle(const QString& subtitle) { m_subtitle = subtitle; }

    bool expanded() const { return m_expanded; }
    ChartExportFormat format() const { return m_format; }
    const QString& message() const { return m_message; }
    bool failed() const { return m_failed; }
    // The images of the last successful render.
    const std::optional<ChartImages>& images() const { return m_images; }

    // "…mit Strg+V einfügen": the paste shortcut of this desktop.
    static QString pasteShortcut();
    // "Balkenbreite: 70 %" in bar mode, else "Linienstärke: 2,0 pt".
    static QString widthText();

private:
    void buildToolRow(QWidget* row);
    void buildPanel();
    void showSettings();
    void setExpanded(bool expanded);
    void prepare(bool save);
    void saved(const QString& path);
    void saveFailed(const QString& description);
    void setMessage(const QString& message, bool failed);

    QWidget* m_chart;
    QString m_title;
    QString m_subtitle;
    bool m_expanded = false;
    ChartExportFormat m_format = ChartExportFormat::png;
    std::optional<ChartImages> m_images;
    std::optional<QByteArray> m_document;
    QString m_message;
    bool m_failed = false;

    QToolButton* m_lines;
    QToolButton* m_bars;
    QToolButton* m_settingsButton;
    QWidget* m_panel;
    QLabel* m_widthText;
    QSlider* m_widthSlider;
    QComboBox* m_formatPicker;
    QWidget* m_status;
    QLabel* m_statusIcon;
    QLabel* m_statusText;
    QPointer<QFileDialog> m_saveDialog;
};
