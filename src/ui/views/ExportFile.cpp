/*
 * Runs each export on one executor shared by all callers and turns a thrown standard exception
 * into a returned text, so callers need no try block.
 */
#include "ExportFile.h"

#include "platform/AppError.h"
#include "platform/AtomicFile.h"
#include "platform/SerialExecutor.h"

namespace ExportFile {

QCoro::Task<std::optional<QString>> write(QString path, QByteArray bytes)
{
    static SerialExecutor disk;
    try {
        co_await disk.run([path, bytes] { AtomicFile::write(path, bytes); });
    } catch (const std::exception& error) {
        co_return errorText(error);
    }
    co_return std::nullopt;
}

} // namespace ExportFile
