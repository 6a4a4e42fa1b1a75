/*
 * Escapes text byte by byte for COPY; other bytes pass unchanged, and UTF-8 stays whole because
 * its multibyte sequences never contain the ASCII characters replaced here.
 */
#include "engine/server/CopyText.h"

namespace Engine::Server {

void appendCopyText(QByteArray& line, QByteArrayView text)
{
    for (const char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
            break;
        }
    }
}

} // namespace Engine::Server
