#pragma once

#include <QString>

#include <optional>

namespace vardun {

// What a port field shows for a port: its number, except that 0 in a field
// that commits as the user types shows nothing (the placeholder).
QString portDisplayText(qint64 port, bool liveUpdate);

struct PortCommit {
    std::optional<qint64> port; // the port to store; none: keep the stored one
    QString text;               // what the field shows afterwards
};

// The text of a port field taken as a port: the number characters it holds,
// read as an ASCII decimal within lowestPort...65535. Anything else is never
// stored and the field goes back to the stored port, a text without digits
// too; but a blank live field stores 0, no port, and stays blank.
PortCommit commitPortText(const QString& text, qint64 storedPort, bool liveUpdate, qint64 lowestPort = 0);

} // namespace vardun
