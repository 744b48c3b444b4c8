#pragma once

// Sockets the proxy makes are closed at exec: a program started meanwhile
// (by the app, a test) holding one would keep a connection open after the
// proxy closed it.

#include <boost/asio/ip/tcp.hpp>

namespace ostra::net {

// Opens `socket` for `protocol`, closed at exec from the start.
boost::system::error_code openSocket(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol);
// Marks an accepted or listening socket (Asio makes those without it).
void closeOnExec(int descriptor);

} // namespace ostra::net
