#pragma once

#include "engine/server/Connection.h"
#include "engine/server/ServerTable.h"

// The trigger that tells listening windows about every change to a server table at once:
// LISTEN/NOTIFY on the channel of the table, one notification per row changed ("I key",
// "U key", "D key"), and "R" when the table was emptied at once.
namespace Engine::Server {

QString channelOf(const TableInfo& table);

bool hasTrigger(Connection& connection, const TableInfo& table);

// Installs (or renews) the trigger; needs the rights of the table's owner.
void installTrigger(Connection& connection, const TableInfo& table);

} // namespace Engine::Server
