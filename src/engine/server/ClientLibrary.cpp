// The PostgreSQL client library is loaded on the first call into it, not when the program starts:
// it brings in the TLS, Kerberos and directory libraries, whose loading and set-up cost every
// start a few milliseconds and megabytes, although most runs never reach a server. The program
// is not linked to it; each function the engine calls is defined here under libpq's own name and
// passes the call on to the library, loaded once. A function of libpq that the engine starts to
// use gets its line below (the link fails until it has one).
#include "base/Error.h"

#include <QCoreApplication>
#include <QLibrary>

#include <libpq-fe.h>

#include <mutex>

namespace {

using VelError::Error;
namespace Number = VelError::Number;

struct Loaded
{
    QLibrary library{QStringLiteral("pq"), 5}; // libpq.so.5: the ABI of every libpq since 8.2
    bool loaded = library.load();
};

QFunctionPointer symbol(const char* name)
{
    static Loaded client; // loaded once, whichever thread calls first
    // Jobs may look up their first functions at the same time; QLibrary is only reentrant.
    static std::mutex lookups;
    const std::lock_guard lock(lookups);
    const QFunctionPointer function = client.loaded ? client.library.resolve(name) : nullptr;
    if (function == nullptr) {
        throw Error(Number::ServerUnavailable,
                    QCoreApplication::translate("Engine::Server",
                                                "The PostgreSQL client library cannot be used: %1")
                        .arg(client.library.errorString()));
    }
    return function;
}

// The library's own function of the same name and type as the one given.
template <auto Own> decltype(Own) real(const char* name)
{
    static const auto function = reinterpret_cast<decltype(Own)>(symbol(name));
    return function;
}

} // namespace

// clang-format off
int PQbackendPID(const PGconn* conn) { return real<&PQbackendPID>("PQbackendPID")(conn); }
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) { return real<&PQcancel>("PQcancel")(cancel, errbuf, errbufsize); }
void PQclear(PGresult* res) { real<&PQclear>("PQclear")(res); }
PQconninfoOption* PQconndefaults() { return real<&PQconndefaults>("PQconndefaults")(); }
PGconn* PQconnectdbParams(const char* const* keywords, const char* const* values, int expandDbname) { return real<&PQconnectdbParams>("PQconnectdbParams")(keywords, values, expandDbname); }
int PQconnectionNeedsPassword(const PGconn* conn) { return real<&PQconnectionNeedsPassword>("PQconnectionNeedsPassword")(conn); }
int PQconnectionUsedPassword(const PGconn* conn) { return real<&PQconnectionUsedPassword>("PQconnectionUsedPassword")(conn); }
void PQconninfoFree(PQconninfoOption* connOptions) { real<&PQconninfoFree>("PQconninfoFree")(connOptions); }
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) { return real<&PQconninfoParse>("PQconninfoParse")(conninfo, errmsg); }
int PQconsumeInput(PGconn* conn) { return real<&PQconsumeInput>("PQconsumeInput")(conn); }
char* PQdb(const PGconn* conn) { return real<&PQdb>("PQdb")(conn); }
char* PQerrorMessage(const PGconn* conn) { return real<&PQerrorMessage>("PQerrorMessage")(conn); }
char* PQescapeLiteral(PGconn* conn, const char* str, size_t len) { return real<&PQescapeLiteral>("PQescapeLiteral")(conn, str, len); }
PGresult* PQexec(PGconn* conn, const char* query) { return real<&PQexec>("PQexec")(conn, query); }
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes, const char* const* paramValues, const int* paramLengths, const int* paramFormats, int resultFormat) { return real<&PQexecParams>("PQexecParams")(conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat); }
void PQfinish(PGconn* conn) { real<&PQfinish>("PQfinish")(conn); }
void PQfreeCancel(PGcancel* cancel) { real<&PQfreeCancel>("PQfreeCancel")(cancel); }
void PQfreemem(void* ptr) { real<&PQfreemem>("PQfreemem")(ptr); }
PGcancel* PQgetCancel(PGconn* conn) { return real<&PQgetCancel>("PQgetCancel")(conn); }
int PQgetCopyData(PGconn* conn, char** buffer, int async) { return real<&PQgetCopyData>("PQgetCopyData")(conn, buffer, async); }
int PQgetisnull(const PGresult* res, int tupNum, int fieldNum) { return real<&PQgetisnull>("PQgetisnull")(res, tupNum, fieldNum); }
int PQgetlength(const PGresult* res, int tupNum, int fieldNum) { return real<&PQgetlength>("PQgetlength")(res, tupNum, fieldNum); }
PGresult* PQgetResult(PGconn* conn) { return real<&PQgetResult>("PQgetResult")(conn); }
char* PQgetvalue(const PGresult* res, int tupNum, int fieldNum) { return real<&PQgetvalue>("PQgetvalue")(res, tupNum, fieldNum); }
char* PQhost(const PGconn* conn) { return real<&PQhost>("PQhost")(conn); }
PGnotify* PQnotifies(PGconn* conn) { return real<&PQnotifies>("PQnotifies")(conn); }
int PQntuples(const PGresult* res) { return real<&PQntuples>("PQntuples")(res); }
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) { return real<&PQputCopyData>("PQputCopyData")(conn, buffer, nbytes); }
int PQputCopyEnd(PGconn* conn, const char* errormsg) { return real<&PQputCopyEnd>("PQputCopyEnd")(conn, errormsg); }
char* PQresultErrorField(const PGresult* res, int fieldcode) { return real<&PQresultErrorField>("PQresultErrorField")(res, fieldcode); }
char* PQresultErrorMessage(const PGresult* res) { return real<&PQresultErrorMessage>("PQresultErrorMessage")(res); }
ExecStatusType PQresultStatus(const PGresult* res) { return real<&PQresultStatus>("PQresultStatus")(res); }
PQnoticeProcessor PQsetNoticeProcessor(PGconn* conn, PQnoticeProcessor proc, void* arg) { return real<&PQsetNoticeProcessor>("PQsetNoticeProcessor")(conn, proc, arg); }
int PQsocket(const PGconn* conn) { return real<&PQsocket>("PQsocket")(conn); }
ConnStatusType PQstatus(const PGconn* conn) { return real<&PQstatus>("PQstatus")(conn); }
unsigned char* PQunescapeBytea(const unsigned char* strtext, size_t* retbuflen) { return real<&PQunescapeBytea>("PQunescapeBytea")(strtext, retbuflen); }
// clang-format on
