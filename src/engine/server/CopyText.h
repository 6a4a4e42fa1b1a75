// Text in the COPY command's text format, shared by the move to the server and the import.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace Engine::Server {

// Appends text with the characters COPY's text format gives a meaning (backslash, tab, line
// ends) written as its escapes.
void appendCopyText(QByteArray& line, QByteArrayView text);

} // namespace Engine::Server
