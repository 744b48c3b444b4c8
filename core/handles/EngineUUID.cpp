#include "core/handles/EngineUUID.h"

#include <QByteArray>

#include <cstring>

namespace vardun {

QUuid uuidFromEngine(const ostra_uuid& id)
{
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(id.bytes), sizeof id.bytes));
}

ostra_uuid uuidToEngine(const QUuid& id)
{
    ostra_uuid out {};
    const QByteArray bytes = id.toRfc4122();
    std::memcpy(out.bytes, bytes.constData(), sizeof out.bytes);
    return out;
}

} // namespace vardun
