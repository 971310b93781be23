// Where updates come from: the update server ("https://host[:port]", empty when the build
// names none) and the CA file that vouches for it (empty: the system's trusted
// certificates). The product uses the built-in values; test hosts pass their own.
#pragma once

#include <filesystem>
#include <string>

namespace kestrava {

struct UpdateEndpoint {
    std::string base;
    std::filesystem::path ca_file;
};

// The server this build was configured with, trusted through the system's certificates.
UpdateEndpoint builtin_update_endpoint();

}  // namespace kestrava
