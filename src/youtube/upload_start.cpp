#include "youtube/upload_start.h"

#include "notify/notify.h"

namespace kestrava {

bool start_upload_from_engine(const std::filesystem::path& path) {
    (void)path;  // queued once an account can be linked
    show_toast(ToastKind::Warning, "YouTube не подключён\nПодключите канал на странице «Облако»");
    return true;
}

}  // namespace kestrava
