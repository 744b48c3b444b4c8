#pragma once

#include "ostra.h"

#include <QUuid>

namespace vardun {

// The engine's 16 identifier bytes in memory order are the UUID's RFC 4122 bytes.
QUuid uuidFromEngine(const ostra_uuid& id);
ostra_uuid uuidToEngine(const QUuid& id);

} // namespace vardun
