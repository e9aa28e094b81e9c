/*
 * Turns symbol names into icons and keeps what it has made for the rest of the run. A request to
 * symbol looks in its cache, then among the embedded SVG drawings, then in the desktop's icon
 * theme through the name table; tinted starts from that icon and recolours its pixels. The first
 * symbol request also prepares the theme search paths, so a caller needs no set-up of its own. The
 * caches are plain static hashes without a lock, and they hold pixmaps and icons, so calls belong
 * on the GUI thread.
 */
#include "Icons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

namespace {

// Symbol name -> freedesktop (Adwaita) icon name.
const QHash<QString, QString>& themeTable()
{
    // Built on the first call and shared from then on. Several symbols may share one target, as
    // "bell" and "bell.badge" do. The targets are the theme's symbolic, single-colour variants,
    // whose shape alone is enough for tinted. A name that also stands in drawings() would never
    // reach this table from symbol, which looks there first; a name in neither place shows the
    // missing-image icon.
    static const QHash<QString, QString> table{
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid-symbolic")},
        {QStringLiteral("bolt.circle"), QStringLiteral("thunderbolt-symbolic")},
        {QStringLiteral("bolt.fill"), QStringLiteral("thunderbolt-symbolic")},
        {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("thunderbolt-symbolic")},
        {QStringLiteral("bolt.badge.clock"), QStringLiteral("alarm-symbolic")},
        {QStringLiteral("bolt.car"), QStringLiteral("battery-full-charging-symbolic")},
        {QStringLiteral("bell"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("bell.badge"), QStringLiteral("preferences-system-notifications-symbolic")},
        {QStringLiteral("gauge.with.needle"), QStringLiteral("power-profile-balanced-symbolic")},
        {QStringLiteral("lock.fill"), QStringLiteral("changes-prevent-symbolic")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("calendar.badge.checkmark"), QStringLiteral("appointment-soon-symbolic")},
        {QStringLiteral("creditcard"), QStringLiteral("auth-smartcard-symbolic")},
        {QStringLiteral("eurosign.circle"), QStringLiteral("accessories-calculator-symbolic")},
        {QStringLiteral("function"), QStringLiteral("accessories-calculator-symbolic")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("doc.text"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent-symbolic")},
        {QStringLiteral("equal.square"), QStringLiteral("view-dual-symbolic")},
        {QStringLiteral("tablecells"), QStringLiteral("x-office-spreadsheet-symbolic")},
        {QStringLiteral("cloud.sun"), QStringLiteral("weather-few-clouds-symbolic")},
        {QStringLiteral("sun.max"), QStringLiteral("weather-clear-symbolic")},
        {QStringLiteral("sun.max.fill"), QStringLiteral("weather-clear-symbolic")},
        {QStringLiteral("server.rack"), QStringLiteral("network-server-symbolic")},
        {QStringLiteral("powerplug"), QStringLiteral("ac-adapter-symbolic")},
        {QStringLiteral("powerplug.fill"), QStringLiteral("ac-adapter-symbolic")},
        {QStringLiteral("network"), QStringLiteral("network-workgroup-symbolic")},
        {QStringLiteral("point.3.connected.trianglepath.dotted"),
         QStringLiteral("network-transmit-receive-symbolic")},
        {QStringLiteral("house.lodge"), QStringLiteral("user-home-symbolic")},
        {QStringLiteral("house.fill"), QStringLiteral("user-home-symbolic")},
        {QStringLiteral("building.2.fill"), QStringLiteral("user-home-symbolic")},
        {QStringLiteral("bolt.car.fill"), QStringLiteral("battery-full-charging-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link-symbolic")},
        {QStringLiteral("appletv"), QStringLiteral("video-display-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("antenna.radiowaves.left.and.right"),
         QStringLiteral("network-wireless-hotspot-symbolic")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about-symbolic")},
        {QStringLiteral("externaldrive.connected.to.line.below"), QStringLiteral("folder-remote-symbolic")},
        {QStringLiteral("externaldrive"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("externaldrive.badge.checkmark"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("stethoscope"), QStringLiteral("preferences-system-details-symbolic")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("software-update-available-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear-symbolic")},
        {QStringLiteral("wifi.exclamationmark"), QStringLiteral("network-wireless-no-route-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information-symbolic")},
        {QStringLiteral("exclamationmark.magnifyingglass"), QStringLiteral("edit-find-symbolic")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("ev.charger.fill"), QStringLiteral("battery-full-charging-symbolic")},
        {QStringLiteral("exclamationmark.bubble"), QStringLiteral("chat-message-new-symbolic")},
        {QStringLiteral("exclamationmark.circle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("externaldrive.badge.exclamationmark"), QStringLiteral("drive-harddisk-symbolic")},
        {QStringLiteral("clock"), QStringLiteral("preferences-system-time-symbolic")},
        {QStringLiteral("clock.badge.exclamationmark"), QStringLiteral("appointment-missed-symbolic")},
        {QStringLiteral("circle.fill"), QStringLiteral("media-record-symbolic")},
    };
    return table;
}

// Charts, sliders and the application's own mark have no counterpart in the
// theme (its nearest, the volume control, shows a loudspeaker).
const QHash<QString, QByteArray>& drawings()
{
    // The drawings share a square view box of 16 by 16, so coordinates in a new one should stay
    // within 0 to 16. Neighbouring raw strings join into one SVG text, which means that attributes
    // split across two pieces need their space inside a piece. "bolt.circle.fill" is the one with
    // two colours: tinted would paint disc and bolt alike and leave a plain disc.
    static const QHash<QString, QByteArray> table{
        {QStringLiteral("chart.bar.xaxis"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="#2e3436">)"
         R"(<rect x="2" y="8" width="3" height="6" rx="0.5"/><rect x="6.5" y="4" width="3" height="10" rx="0.5"/>)"
         R"(<rect x="11" y="6" width="3" height="8" rx="0.5"/><rect x="1" y="14.5" width="14" height="1"/></svg>)"},
        {QStringLiteral("chart.line.uptrend.xyaxis"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#2e3436")"
         R"( stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round">)"
         R"(<path d="M1.5 1.5v13h13"/><path d="M3.5 11.5l3-3.5 2.5 2 4.5-5.5"/></svg>)"},
        {QStringLiteral("chart.xyaxis.line"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#2e3436")"
         R"( stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round">)"
         R"(<path d="M1.5 1.5v13h13"/><path d="M3.5 10c2-5 4-5 5-2s3 2 5-4"/></svg>)"},
        {QStringLiteral("waveform.path.ecg"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#2e3436")"
         R"( stroke-width="1.4" stroke-linecap="round" stroke-linejoin="round">)"
         R"(<path d="M1 8.5h3l1.5-4 2.5 8 2-6 1 2h4"/></svg>)"},
        {QStringLiteral("washer"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#2e3436")"
         R"( stroke-width="1.3"><rect x="2" y="1.5" width="12" height="13" rx="1.5"/>)"
         R"(<path d="M2 4.5h12"/><circle cx="8" cy="9.5" r="3"/></svg>)"},
        {QStringLiteral("dishwasher"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="none" stroke="#2e3436")"
         R"( stroke-width="1.3"><rect x="2" y="1.5" width="12" height="13" rx="1.5"/>)"
         R"(<path d="M2 4.5h12M5 8.5h6"/></svg>)"},
        {QStringLiteral("slider.horizontal.3"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="#2e3436" stroke="#2e3436")"
         R"( stroke-width="1.4" stroke-linecap="round"><path d="M1.5 3h13M1.5 8h13M1.5 13h13" fill="none"/>)"
         R"(<circle cx="10.5" cy="3" r="2" stroke="none"/><circle cx="5" cy="8" r="2" stroke="none"/>)"
         R"(<circle cx="9" cy="13" r="2" stroke="none"/></svg>)"},
        {QStringLiteral("bolt.circle.fill"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)"
         R"(<circle cx="8" cy="8" r="7.5" fill="#1a9e61"/>)"
         R"(<path d="M9.2 2.5L4.6 9h3l-1 4.5L11.4 7h-3z" fill="#ffffff"/></svg>)"},
    };
    return table;
}

// Draws its SVG at the size asked for, when first asked: drawing every
// size up front held up the window's first appearance.
class DrawnIconEngine : public QIconEngine
{
public:
    explicit DrawnIconEngine(QByteArray svg) : m_svg(std::move(svg)) {}

    // Asks for the pixmap in device pixels and draws it into the logical rectangle, so the icon
    // stays sharp on a scaled screen: a 16 by 16 rectangle at a ratio of 1.5 fetches a 24 by 24
    // drawing.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }

    // Returns the cached drawing for this size and mode, or renders and keeps a new one. The
    // on/off state is left out of the key because the drawing is the same for both.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // Height fills the low 32 bits, width starts at bit 32 and the mode at bit 60, so 24 by 16
        // and 16 by 24 get different keys, as do the normal and disabled forms of one size. The
        // fields stay apart as long as the width is below 2 to the power of 28.
        const quint64 key = (quint64(size.width()) << 32) | quint64(size.height()) | (quint64(mode) << 60);
        if (const auto it = m_made.constFind(key); it != m_made.constEnd())
            return *it;
        QPixmap drawn(size);
        // A new pixmap has undefined contents, and the SVG covers only part of it; without this
        // the gaps would show whatever was in memory.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        QSvgRenderer(m_svg).render(&painter);
        // The painter must let go of the pixmap before the style reads it or the cache takes a
        // copy.
        painter.end();
        // Disabled, active and selected forms are derived from the normal drawing by the
        // application's style, as it would do for other icons. The style takes its colours from
        // the option, hence the application palette.
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            drawn = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        }
        m_made.insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        // The drawings are square, so the shorter side decides: a request for 24 by 16 is answered
        // with 16 by 16.
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    // QIcon calls this when a shared icon has to become separate. The copy carries the SVG and the
    // pixmaps made so far, which Qt shares until one side changes; the caller owns the new engine.
    QIconEngine* clone() const override { return new DrawnIconEngine(*this); }

private:
    QByteArray m_svg;
    // Finished pixmaps by size and mode, under the key built in pixmap().
    QHash<quint64, QPixmap> m_made;
};

QIcon drawn(const QByteArray& svg)
{
    // The icon takes ownership of the engine, and nothing is rendered until a size is asked for.
    return QIcon(new DrawnIconEngine(svg));
}

} // namespace

namespace Icons {

// A plain table lookup: names with a drawing and unknown names both give an empty string, without
// the missing-image name that symbol would fall back on.
QString themeName(const QString& name)
{
    return themeTable().value(name);
}

// Results are cached under the name as asked, so "chart.bar" and "chart.bar.xaxis" have an entry
// each although both show the same drawing.
QIcon symbol(const QString& name)
{
    // The initialiser of a local static runs once, which makes the theme ready before the first
    // lookup below and skips the work on later calls. The value itself has no use.
    static const bool themed = (useDesktopTheme(), true);
    Q_UNUSED(themed);
    static QHash<QString, QIcon> made;
    if (const auto it = made.constFind(name); it != made.constEnd())
        return *it;
    QIcon icon;
    // Plain bars look like the overview's bars.
    const QString drawnName = name == QStringLiteral("chart.bar") || name == QStringLiteral("chart.bar.fill")
                                  ? QStringLiteral("chart.bar.xaxis")
                                  : name;
    // The drawings come before the theme, so adding one here overrides a theme entry for the same
    // symbol.
    if (const auto drawing = drawings().constFind(drawnName); drawing != drawings().constEnd())
        icon = drawn(*drawing);
    else
        icon = QIcon::fromTheme(themeTable().value(name, QStringLiteral("image-missing-symbolic")));
    made.insert(name, icon);
    return icon;
}

QPixmap tinted(const QString& name, const QColor& color, int size)
{
    // Cards ask for the same few symbols over and over; drawing one from its
    // SVG costs more than the rest of a small card.
    static QHash<QString, QPixmap> made;
    // The separators keep the three parts distinct: "bell" in opaque red at 16 pixels becomes
    // "bell|ffff0000|16". The colour includes its alpha, so a translucent shade has its own entry.
    const QString key = name + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|') +
                        QString::number(size);
    if (const auto it = made.constFind(key); it != made.constEnd())
        return *it;
    // Theme symbols are drawn in one dark colour; keep their shape, take ours.
    QPixmap pixmap = symbol(name).pixmap(size, size);
    // A painter cannot work on a null pixmap, which is what an icon without any image gives. The
    // null result is cached and returned like any other.
    if (!pixmap.isNull()) {
        // Opening a painter detaches the pixmap from its shared data, so the tint does not reach
        // the untinted drawing that the icon's engine keeps.
        QPainter painter(&pixmap);
        // SourceIn takes the colour from the fill and multiplies its alpha by what is already
        // there: transparent pixels stay transparent and smooth edges stay smooth.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    made.insert(key, pixmap);
    return pixmap;
}

// Calling this again adds nothing, since paths already listed are skipped and the theme names come
// out the same.
void useDesktopTheme()
{
    // Without a desktop's platform theme Qt looks in its resources alone.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirectories =
        qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An unset or empty variable means the two standard directories of the XDG specification.
    if (dataDirectories.isEmpty())
        dataDirectories = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& directory : dataDirectories) {
        // Appending keeps Qt's own paths first and the directories in their given order:
        // "/opt/share::/usr/share" adds /opt/share/icons, then /usr/share/icons, the empty part
        // being dropped.
        const QString icons = directory + QStringLiteral("/icons");
        if (!paths.contains(icons))
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    const QString current = QIcon::themeName();
    // "hicolor" is the base theme that others fall back on, so finding it as the current theme
    // counts as no theme chosen. Any other choice of the desktop is left alone.
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // Set even when the desktop has its own theme, so that symbols missing there are still looked
    // up in Adwaita.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

} // namespace Icons
