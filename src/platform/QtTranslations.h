#pragma once

#include <QString>

// Qt's own texts in German: its dialogs and standard buttons, and the reasons
// it gives for socket, network, TLS and JSON failures. They come from the
// catalogue the system ships with Qt; without it they stay English and
// nothing else changes.
namespace QtTranslations {

// Installs Qt's German catalogue from folder (Qt's translations folder when
// empty) on the running application, whatever the machine's locale. Call it
// once, before any window or store exists. Returns whether it was found.
bool installGerman(const QString& folder = QString());

// Whether a catalogue was installed in this process.
bool installed();

} // namespace QtTranslations
