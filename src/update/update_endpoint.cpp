/*
 * Pairs the server text set at build time with an empty CA path.
 */
#include "update/update_endpoint.h"

namespace kestrava {

UpdateEndpoint builtin_update_endpoint() { return UpdateEndpoint{KESTRAVA_UPDATE_SERVER, {}}; }

}  // namespace kestrava
