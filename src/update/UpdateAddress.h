#pragma once

#include <QString>

// The one update host of this build: the feed address, the trusted-download
// rule and the message of an untrusted address all take it from here.
namespace UpdateAddress {

QString host();
// "https://<host>/updates/Enlumo/appcast.json"
QString feedURL();

} // namespace UpdateAddress
