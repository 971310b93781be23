#include "main/frame_jobs.h"

#include "main/app.h"

namespace kestrava {

void open_in_player(App&, const std::filesystem::path&, std::string) {}
void poll_pending_open(App&) {}

}  // namespace kestrava

namespace kestrava {

std::size_t App::recycle_items(const std::vector<std::filesystem::path>&) { return 0; }
void App::forget_removed_files(const std::vector<std::filesystem::path>&) {}

}  // namespace kestrava
