#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// "Info.json" at the top of an Enlumo bundle: who the bundle is and which
// release it holds. The application and the installer helper read it alike.
struct BundleInfo
{
    // Absent when the key is missing or holds no string.
    std::optional<QString> identifier;
    std::optional<QString> version;
    std::optional<QString> build;

    static QString fileName() { return QStringLiteral("Info.json"); }

    // Reads "<bundle>/Info.json". Throws FileError when the file cannot be read
    // or is no JSON object.
    static BundleInfo read(const QString& bundle);
    static BundleInfo decode(const QByteArray& bytes);
    QByteArray encode() const;
};
