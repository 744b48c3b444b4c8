#pragma once

// Sockets the proxy makes are closed at exec: a program started meanwhile
// (by the app, a test) holding one would keep a connection open after the
// proxy closed it.

#include <boost/asio/ip/tcp.hpp>

namespace ostra::net {

// Opens `socket` (or a listener) for `protocol`, closed at exec from the start.
boost::system::error_code openSocket(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol);
boost::system::error_code openSocket(boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::ip::tcp& protocol);
// Marks an accepted socket (Asio accepts without it; our own accept4 would
// need a readiness wait of our own, which can miss the edge Asio's reactor
// already took, and leave a connection unaccepted).
void closeOnExec(int descriptor);

} // namespace ostra::net
