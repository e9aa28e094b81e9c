/*
 * Puts a chart above controls that switch between lines and bars, change the width, and copy or
 * save the chart. Presentation and width live in ChartSettings: the controls write there and
 * showSettings() reads them back, also when the watch on those keys reports a change. Copying and
 * exporting both start in prepare(), which renders PNG and PDF together. An export goes on in
 * saved() once a path is chosen: it writes the file in a coroutine and fills the clipboard
 * afterwards. Outcomes are reported through setMessage().
 */
#include "ChartTools.h"

#include "ExportFile.h"
#include "FlowLayout.h"
#include "Icons.h"
#include "SaveDialog.h"
#include "Style.h"
#include "core/Dates.h"
#include "platform/AppError.h"
#include "platform/ChartSettings.h"
#include "platform/ObservedSettings.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

using Style::TextStyle;

namespace {

// Slider positions: half points for lines, twentieths for bars.
constexpr double lineSteps = 2;
constexpr double barSteps = 20;

// The light rounded background of the switch and the panel.
void makeTray(QWidget* widget, const QString& name)
{
    // The style sheet below selects by this object name, so the fill and the rounded corners stay
    // on the tray and are not inherited by the buttons and labels inside it.
    widget->setObjectName(name);
    widget->setAttribute(Qt::WA_StyledBackground);
    QColor fill = widget->palette().color(QPalette::WindowText);
    // The text colour at 6 % gives a faint tint that suits a light or a dark palette. HexArgb has
    // to be used when it is written out, since the plain colour name drops the alpha and the tray
    // would be solid.
    fill.setAlphaF(0.06f);
    widget->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 8px; }").arg(name, fill.name(QColor::HexArgb)));
}

QToolButton* toolButton(const QString& name, const QString& text, const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(Icons::symbol(symbol));
    button->setIconSize(QSize(14, 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(false);
    return button;
}

QToolButton* modeButton(const QString& title, const QString& label, const QString& value,
                        const QString& symbol, QWidget* parent)
{
    // The value decides the object name as well as what a click stores; anything other than
    // ChartSettings::bars gets the lines name.
    QToolButton* button = toolButton(value == ChartSettings::bars ? QStringLiteral("chartBarsButton")
                                                                  : QStringLiteral("chartLinesButton"),
                                     label, symbol, parent);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setAccessibleName(title + QStringLiteral(": ") + label);
    const QColor accent = parent->palette().color(QPalette::Highlight);
    QColor tint = accent;
    tint.setAlphaF(0.14f);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 5px 9px; }"
                                         "QToolButton:checked { background: %1; color: %2; }")
                              .arg(tint.name(QColor::HexArgb), accent.name()));
    // The value is captured by copy because the parameter is a reference that may be gone by the
    // time of a click. This connection is made before the one in buildToolRow(), so the setting is
    // already stored when showSettings() runs for the same click.
    QObject::connect(button, &QToolButton::clicked, button,
                     [value] { ChartSettings::setPresentation(value); });
    return button;
}

} // namespace

QString ChartTools::pasteShortcut()
{
    return QStringLiteral("Strg+V");
}

QString ChartTools::widthText()
{
    // The share is rounded, not cut: 0.29 * 100 is slightly below 29 in a double and would
    // otherwise read 28 %.
    if (ChartSettings::drawsBars())
        return QStringLiteral("Balkenbreite: %1 %").arg(std::lround(ChartSettings::barWidth() * 100));
    return QStringLiteral("Linienstärke: %1 pt")
        .arg(Dates::locale().toString(ChartSettings::lineWidth(), 'f', 1));
}

ChartTools::ChartTools(QWidget* chart, const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent), m_chart(chart), m_title(title), m_subtitle(subtitle)
{
    setObjectName(QStringLiteral("chartTools"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // From here on the chart belongs to this widget and is deleted with it.
    chart->setParent(this);
    column->addWidget(chart);

    auto* row = new AdaptiveRow(this, 10);
    row->setObjectName(QStringLiteral("chartToolRow"));
    // The tool row and the panel must be built before showSettings() runs, since it uses the mode
    // buttons, the slider and the width label without checking them.
    buildToolRow(row);
    column->addWidget(row);

    buildPanel();
    column->addWidget(m_panel);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("chartStatus"));
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    m_statusIcon = new QLabel(m_status);
    m_statusText = Style::label(QString(), TextStyle::caption, m_status);
    m_statusText->setObjectName(QStringLiteral("chartStatusText"));
    statusRow->addWidget(m_statusIcon, 0, Qt::AlignTop);
    statusRow->addWidget(m_statusText, 1);
    m_status->setVisible(false);
    column->addWidget(m_status);

    ObservedSettings::shared().watch(this, ChartSettings::keys(), [this] { showSettings(); });
    showSettings();
}

void ChartTools::buildToolRow(QWidget* row)
{
    // The cast is unchecked, so the row passed in has to be an AdaptiveRow, as the constructor's
    // is.
    auto* flow = static_cast<AdaptiveRow*>(row);
    auto* switcher = new QWidget(row);
    makeTray(switcher, QStringLiteral("chartModeSwitch"));
    auto* modes = new QHBoxLayout(switcher);
    modes->setContentsMargins(2, 2, 2, 2);
    modes->setSpacing(2);
    m_lines = modeButton(m_title, QStringLiteral("Linien"), ChartSettings::lines,
                         QStringLiteral("chart.xyaxis.line"), switcher);
    m_bars = modeButton(m_title, QStringLiteral("Balken"), ChartSettings::bars, QStringLiteral("chart.bar"),
                        switcher);
    for (QToolButton* button : {m_lines, m_bars}) {
        modes->addWidget(button);
        // The buttons are checkable but not exclusive, so clicking the active one would uncheck it
        // and leave neither lit. Reading the settings back after each click restores the right
        // pair of states, even if the stored value did not change.
        connect(button, &QToolButton::clicked, this, [this] { showSettings(); });
    }
    flow->addWidget(switcher);

    // A single ampersand would mark a keyboard mnemonic; the doubled one shows as one "&".
    m_settingsButton = toolButton(QStringLiteral("chartSettingsButton"), QStringLiteral("Stärke && Export"),
                                  QStringLiteral("slider.horizontal.3"), row);
    connect(m_settingsButton, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    flow->addWidget(m_settingsButton);

    QToolButton* copy = toolButton(QStringLiteral("chartCopyButton"), QStringLiteral("Kopieren"),
                                   QStringLiteral("doc.on.doc"), row);
    copy->setToolTip(QStringLiteral("Diese Grafik als PNG und PDF in die Zwischenablage kopieren"));
    connect(copy, &QToolButton::clicked, this, [this] { prepare(false); });
    flow->addWidget(copy);

    QToolButton* exporting = toolButton(QStringLiteral("chartExportButton"), QStringLiteral("Exportieren …"),
                                        QStringLiteral("square.and.arrow.up"), row);
    exporting->setToolTip(QStringLiteral("Diese Grafik speichern und danach in die Zwischenablage kopieren"));
    connect(exporting, &QToolButton::clicked, this, [this] { prepare(true); });
    flow->addWidget(exporting);
}

void ChartTools::buildPanel()
{
    m_panel = new QWidget(this);
    makeTray(m_panel, QStringLiteral("chartSettingsPanel"));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    auto* row = new AdaptiveRow(m_panel);
    m_widthText = Style::label(QString(), TextStyle::body, row);
    m_widthText->setObjectName(QStringLiteral("chartWidthText"));
    m_widthText->setWordWrap(false);
    row->addWidget(m_widthText);

    m_widthSlider = new QSlider(Qt::Horizontal, row);
    m_widthSlider->setObjectName(QStringLiteral("chartWidthSlider"));
    m_widthSlider->setFixedWidth(140);
    // Turns a whole slider position into the stored width, in the unit of the current
    // presentation: position 13 is 13 / 20 = 0.65 of bar width, position 5 is 5 / 2 = 2.5 pt of
    // line width. showSettings() does the reverse and must use the same constants.
    connect(m_widthSlider, &QSlider::valueChanged, this, [](int position) {
        if (ChartSettings::drawsBars())
            ChartSettings::setBarWidth(position / barSteps);
        else
            ChartSettings::setLineWidth(position / lineSteps);
    });
    row->addWidget(m_widthSlider);

    auto* formatBox = new QWidget(row);
    auto* formatRow = new QHBoxLayout(formatBox);
    formatRow->setContentsMargins(0, 0, 0, 0);
    formatRow->addWidget(new QLabel(QStringLiteral("Dateiformat"), formatBox));
    m_formatPicker = new QComboBox(formatBox);
    m_formatPicker->setObjectName(QStringLiteral("chartFormatPicker"));
    m_formatPicker->setAccessibleName(QStringLiteral("Dateiformat"));
    m_formatPicker->setFixedWidth(160);
    // The items follow the order of allCases(), which lets the handler below use the picker's
    // index directly. They are added before the handler is connected, so filling the picker does
    // not touch m_format.
    for (ChartExportFormat format : ChartExportFormat::allCases())
        m_formatPicker->addItem(format.rawValue());
    connect(m_formatPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box without a selection reports -1, for which at() would throw.
        if (index >= 0)
            m_format = ChartExportFormat::allCases().at(index);
    });
    formatRow->addWidget(m_formatPicker);
    row->addWidget(formatBox);

    auto* reset = new QToolButton(row);
    reset->setObjectName(QStringLiteral("chartResetButton"));
    reset->setText(QStringLiteral("Zurücksetzen"));
    connect(reset, &QToolButton::clicked, this, [] { ChartSettings::reset(); });
    row->addWidget(reset);
    column->addWidget(row);

    QLabel* caption = Style::secondaryLabel(
        QStringLiteral(
            "Darstellung und Stärke gelten für alle Diagramme und bleiben gespeichert. PNG eignet sich "
            "für Nachrichten; PDF bleibt beim Vergrößern scharf. Export enthält Titel, Achsen und den "
            "ausgewählten Zeitraum. Nach dem Speichern kannst du die Grafik mit %1 einfügen.")
            .arg(pasteShortcut()),
        TextStyle::caption, m_panel);
    caption->setObjectName(QStringLiteral("chartSettingsCaption"));
    column->addWidget(caption);
    m_panel->setVisible(false);
}

void ChartTools::showSettings()
{
    const QString style = ChartSettings::presentation();
    m_lines->setChecked(style == ChartSettings::lines);
    m_bars->setChecked(style == ChartSettings::bars);

    // Signals stay blocked until the function returns, because setRange() and setValue() would
    // otherwise write to the settings. Switching from bars at position 19 to lines, for example,
    // clamps the slider to 12, and the handler would store that as a line width of 6 pt.
    const QSignalBlocker quiet(m_widthSlider);
    m_widthText->setText(widthText());
    if (style == ChartSettings::bars) {
        const double width = ChartSettings::barWidth();
        // Positions 3 to 19 stand for bar widths of 15 % to 95 %.
        m_widthSlider->setRange(3, 19);
        m_widthSlider->setValue(int(std::lround(width * barSteps)));
        m_widthSlider->setAccessibleName(QStringLiteral("Balkenbreite"));
    } else {
        const double width = ChartSettings::lineWidth();
        // Positions 2 to 12 stand for line widths of 1 pt to 6 pt, in half points.
        m_widthSlider->setRange(2, 12);
        m_widthSlider->setValue(int(std::lround(width * lineSteps)));
        m_widthSlider->setAccessibleName(QStringLiteral("Linienstärke"));
    }
}

void ChartTools::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_panel->setVisible(expanded);
    m_settingsButton->setText(expanded ? QStringLiteral("Einstellungen schließen")
                                       : QStringLiteral("Stärke && Export"));
}

void ChartTools::prepare(bool save)
{
    // Rendered into a local first, so a render that throws leaves m_images as it was.
    ChartImages images;
    try {
        images = ChartImageRenderer::render(m_chart, m_title, m_subtitle, 1000);
    } catch (const std::exception& error) {
        setMessage(errorText(error), true); // the last good images stay
        return;
    }
    m_images = images;
    m_failed = false;

    if (save) {
        if (m_saveDialog)
            return; // the open dialog saves the new render
        // The bytes are picked out when the dialog opens, and the suffix and file filter come from
        // the same format. Choosing another format while the dialog is open therefore cannot put
        // PDF bytes under a PNG name.
        m_document = images.data(m_format);
        const ChartExportFormat format = m_format;
        setMessage(QString(), m_failed);
        // The dialog does not block here: saved() runs later with the chosen path, and a cancelled
        // dialog merely clears the status line.
        QFileDialog* dialog = SaveDialog::open(
            this, QStringLiteral("Grafik exportieren"), QStringLiteral("chartExportDialog"), format.suffix(),
            format == ChartExportFormat::pdf ? QStringLiteral("PDF-Dokument (*.pdf)")
                                             : QStringLiteral("PNG-Bild (*.png)"),
            ChartImageRenderer::fileName(m_title), [this](const QString& path) { saved(path); });
        connect(dialog, &QFileDialog::rejected, this, [this] { setMessage(QString(), m_failed); });
        m_saveDialog = dialog;
        return;
    }

    try {
        // Offers both formats at once, so the format picker has no influence on a plain copy.
        images.copy();
    } catch (const std::exception& error) {
        setMessage(errorText(error), true);
        return;
    }
    setMessage(QStringLiteral("Grafik kopiert · Einfügen mit %1.").arg(pasteShortcut()), false);
}

void ChartTools::saved(const QString& path)
{
    const QByteArray bytes = m_document.value_or(QByteArray());
    // The lambda captures nothing and takes its data as parameters by value, since these are kept
    // in the coroutine's frame. Captures would live in the lambda object, which is gone when
    // saved() returns, while the write may still be running.
    auto writing = [](QPointer<ChartTools> self, QString path, QByteArray bytes) -> QCoro::Task<void> {
        const std::optional<QString> failure = co_await ExportFile::write(path, bytes);
        // The widget may have been destroyed during the write; then there is nobody to report to
        // and the clipboard is left alone.
        if (!self)
            co_return;
        // A value here is the description of what went wrong; an empty optional means the file was
        // written.
        if (failure) {
            self->saveFailed(*failure);
            co_return;
        }
        try {
            // Copying comes only after a successful write, so a failed export leaves the clipboard
            // as it was. The clipboard gets PNG and PDF, although the file holds just one of them.
            self->m_images->copy();
        } catch (const std::exception& error) {
            // The file exists by now, so the message says it was saved before it names the
            // clipboard error.
            self->setMessage(QStringLiteral("Grafik gespeichert. ") + errorText(error), true);
            co_return;
        }
        self->setMessage(
            QStringLiteral("Grafik gespeichert und kopiert · Einfügen mit %1.").arg(pasteShortcut()), false);
    };
    QCoro::connect(writing(QPointer<ChartTools>(this), path, bytes), this, [] {});
}

void ChartTools::saveFailed(const QString& description)
{
    setMessage(QStringLiteral("Export fehlgeschlagen: ") + description, true);
}

void ChartTools::setMessage(const QString& message, bool failed)
{
    m_message = message;
    m_failed = failed;
    // An empty message hides the whole status line, icon included, which is how callers clear it.
    m_status->setVisible(!message.isEmpty());
    m_statusText->setText(message);
    m_status->setAccessibleName(message);
    m_statusIcon->setPixmap(Icons::symbol(failed ? QStringLiteral("exclamationmark.triangle")
                                                 : QStringLiteral("checkmark.circle"))
                                .pixmap(14, 14));
    if (failed) {
        Style::setTextColor(m_statusText, Style::bannerOrange());
    } else {
        // Starts again from this widget's palette, so that a warning colour set on the label's
        // palette does not carry over to the next success message.
        m_statusText->setPalette(palette());
        Style::setSecondary(m_statusText);
    }
}
