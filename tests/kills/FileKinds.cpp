#include "FileKinds.h"

#include <QDir>
#include <stdexcept>

namespace FileKinds {

namespace {

std::vector<Kind>& registry()
{
    static std::vector<Kind> kinds;
    return kinds;
}

} // namespace

void add(Kind kind)
{
    registry().push_back(std::move(kind));
}

const std::vector<Kind>& all()
{
    return registry();
}

const Kind* find(const QString& name)
{
    for (const Kind& kind : registry())
        if (kind.name == name)
            return &kind;
    return nullptr;
}

void useFolder(const QString& folder)
{
    const QString home = folder + QStringLiteral("/home");
    const std::pair<const char*, QString> places[] = {
        {"HOME", home},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
    };
    for (const auto& [name, path] : places) {
        QDir().mkpath(path);
        qputenv(name, path.toLocal8Bit());
    }
}

void require(bool condition, const QString& what)
{
    if (!condition)
        throw std::runtime_error(what.toStdString());
}

int numberAfter(const QString& word, const QString& text)
{
    bool ok = false;
    const int number = text.section(QLatin1Char(' '), 1, 1).toInt(&ok);
    require(ok && text.section(QLatin1Char(' '), 0, 0) == word,
            QStringLiteral("no version number: %1").arg(text.left(80)));
    return number;
}

} // namespace FileKinds
