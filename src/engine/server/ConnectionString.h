#pragma once

#include <QString>

// Connection strings of the server engine: libpq's "key=value" strings and URIs, taken as the
// user wrote them. A password never stays in one that is stored or shown.
namespace Engine::Server {

// The parts of a connection given field by field.
struct ConnectionFields
{
    QString host;
    QString port;
    QString database;
    QString user;
};

// Null when text is a connection string libpq accepts (the empty one too: libpq then takes
// everything from its environment), else the reason, which quotes nothing of
// text: a string that cannot be read may hold a password anywhere.
QString connectionProblem(const QString& text);

// The password written into text, or a null string.
QString passwordIn(const QString& text);

// text without its password: unchanged when it holds none, else rebuilt as key=value pairs of
// every other setting, so sslmode and the rest pass through. Empty when text cannot be read.
QString withoutPassword(const QString& text);

// What messages, the log and the window show of text: its host, port, database and user only,
// as key=value pairs, a value quoted only where it holds a blank, quote or backslash; those the
// environment gives for an empty text. Empty when text cannot be read.
QString shownConnection(const QString& text);

// The server and database of text in short, "host:port/database", for a status bar.
QString serverName(const QString& text);

// The connect timeout, in seconds, that text asks for; 0 when it asks for none (libpq then waits
// as long as the network does), -1 when it does not say.
int connectTimeoutIn(const QString& text);

// Whether text asks for a session that can write (target_session_attrs read-write or primary):
// a session that turns out read-only is then not the one asked for, and another host may be.
bool wantsWritableSession(const QString& text);

// A "key=value" string of the fields that are filled in, each value quoted as libpq reads it.
QString fromFields(const ConnectionFields& fields);

} // namespace Engine::Server
