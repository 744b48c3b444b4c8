#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardun::platform::testing {

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new self-signed CA certificate (DER) with the common name `name`, made
// by the openssl tool in `dir`. Every call makes a different certificate.
inline std::vector<std::uint8_t> makeCaCertificate(const std::filesystem::path& dir, const std::string& name)
{
    const auto der = dir / (name + ".der");
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
        " -days 30 -subj '/O=Vardun/CN="
        + name
        + "' -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'"
          " -keyout '"
        + (dir / (name + ".key")).string() + "' -outform DER -out '" + der.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl could not make a test certificate");
    return readBytes(der);
}

} // namespace vardun::platform::testing
