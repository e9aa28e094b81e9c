/*
 * Starts the widget program: it reads the command line, answers --list or rejects a bad --add with
 * exit code 2, and otherwise claims the single running instance. When the claim succeeds, it
 * builds the host, restores the placed widgets, adds the requested one and enters the event loop.
 * The order matters: a wrong request ends before the claim, so it reaches no running program, and
 * the host exists just in the process that holds the claim. From then on, requests of later starts
 * arrive through the instance's signal, and the host's emptied signal ends the loop.
 */
#include "platform/ApplicationInstance.h"
#include "platform/QtTranslations.h"
#include "platform/WidgetProgramInstance.h"
#include "ui/views/Icons.h"
#include "widget/Placements.h"
#include "widget/WidgetClock.h"
#include "widget/WidgetKind.h"
#include "widget/views/WidgetHost.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

namespace {

void print(const QString& text)
{
    // fputs adds no line end of its own, hence the appended newline. The bytes from qPrintable
    // live until the end of this statement, long enough for the call.
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
}

void list()
{
    print(QStringLiteral("Verfügbare Widgets:"));
    for (const WidgetKind& kind : WidgetCatalogue::all()) {
        QStringList families;
        for (WidgetFamily family : kind.families)
            families << WidgetCatalogue::name(family);
        // The strings go into a single arg call, which replaces the markers in one pass, so a "%1"
        // inside a description would stay plain text.
        print(QStringLiteral("  %1 (%2): %3\n    %4")
                  .arg(kind.kind, families.join(QLatin1Char('/')), kind.displayName, kind.description));
    }
    const QList<Placement> placed = Placements::load();
    print(placed.isEmpty() ? QStringLiteral("Platziert: keine") : QStringLiteral("Platziert:"));
    for (const Placement& placement : placed)
        print(QStringLiteral("  %1 %2 bei %3,%4")
                  .arg(placement.kind, WidgetCatalogue::name(placement.family))
                  .arg(placement.position.x())
                  .arg(placement.position.y()));
}

// The application beside this program in the bundle, else the one on the path.
QString applicationProgram()
{
    // Asked for when the host's callback runs, not at start; applicationDirPath needs the
    // QApplication to exist by then.
    const QFileInfo beside(QCoreApplication::applicationDirPath() + QStringLiteral("/enlumo"));
    return beside.isExecutable() ? beside.filePath() : QStringLiteral("enlumo");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Enlumo"));
    QCoreApplication::setApplicationName(QStringLiteral("EnlumoWidget"));
    QApplication::setApplicationDisplayName(QStringLiteral("Enlumo Widgets"));
    // Applies to QLocale objects default-constructed from here on, so it comes before the parser
    // and the widgets.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QtTranslations::installGerman();
    Icons::useDesktopTheme();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Die Enlumo-Widgets auf dem Schreibtisch."));
    parser.addHelpOption();
    const QCommandLineOption listOption(QStringLiteral("list"),
                                        QStringLiteral("Verfügbare und platzierte Widgets zeigen."));
    const QCommandLineOption addOption(
        QStringLiteral("add"), QStringLiteral("Ein Widget dieser Art hinzufügen."), QStringLiteral("art"));
    const QCommandLineOption familyOption(
        QStringLiteral("family"), QStringLiteral("Größe des neuen Widgets: small, medium oder large."),
        QStringLiteral("größe"));
    parser.addOptions({listOption, addOption, familyOption});
    // For --help and for options it can't parse, process() prints its text and exits itself; the
    // code below sees well-formed options.
    parser.process(application);

    if (parser.isSet(listOption)) {
        list();
        return 0;
    }

    // The widget asked for on the command line, checked before anything runs.
    std::optional<std::pair<QString, WidgetFamily>> request;
    // --family counts only together with --add; alone it has no effect.
    if (parser.isSet(addOption)) {
        const WidgetKind* kind = WidgetCatalogue::find(parser.value(addOption));
        if (!kind) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("Unbekannte Widget-Art „%1“; --list nennt alle.")
                                        .arg(parser.value(addOption))));
            return 2;
        }
        // Without --family the first size of the kind is taken, so a kind needs at least one. An
        // unknown size name gives an empty optional and is rejected below.
        const std::optional<WidgetFamily> family = parser.isSet(familyOption)
                                                       ? WidgetCatalogue::family(parser.value(familyOption))
                                                       : std::optional(kind->families.first());
        if (!family || !kind->supports(*family)) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("„%1“ gibt es nicht in der Größe „%2“.")
                                        .arg(kind->kind, parser.value(familyOption))));
            return 2;
        }
        request = std::pair{kind->kind, *family};
    }

    // One program shows the widgets; a later start hands its widget over.
    WidgetProgramInstance instance;
    // Without a request both strings are empty. A failed claim is a normal end with code 0, not an
    // error.
    if (!instance.claim(request ? request->first : QString(),
                        request ? WidgetCatalogue::name(request->second) : QString()))
        return 0;

    WidgetHost host(WidgetClock::system(), [] { ApplicationInstance::open(applicationProgram()); });
    // Restoring and the request both come before the test for an empty host, so the default widget
    // is added just when neither produced a window.
    host.restore();
    if (request)
        host.add(request->first, request->second);
    // The size arrives as text and is parsed again here; an unknown name drops the request
    // silently. With the host as context object, the connection ends with it, and so does the use
    // of the captured reference.
    QObject::connect(&instance, &WidgetProgramInstance::addRequested, &host,
                     [&host](const QString& kind, const QString& family) {
                         if (const std::optional<WidgetFamily> size = WidgetCatalogue::family(family))
                             host.add(kind, *size);
                     });
    // Something to right-click: the glance, when nothing is placed yet.
    if (host.windows().isEmpty())
        host.add(QStringLiteral("EnlumoEnergy"), WidgetFamily::small);
    // Windows come and go with the menu; the program ends with the last one.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&host, &WidgetHost::emptied, &application, &QCoreApplication::quit);
    return application.exec();
}
