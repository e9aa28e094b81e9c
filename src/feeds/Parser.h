#pragma once

#include "Reading.h"
#include "Source.h"

#include <QByteArray>

// Decodes the body of one feed answer. Strict about the document's shape,
// lenient about single days and sessions, which are skipped and counted.
namespace Parser {

// Throws JsonError for bytes that are not JSON, DataError for a wrong shape.
Reading decode(const QByteArray& bytes, Source source);

} // namespace Parser
