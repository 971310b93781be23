#include "main/save_button.h"

#include "theme/accent.h"

namespace kestrava {

SaveButtonState save_button_state(std::string_view, std::chrono::steady_clock::duration) {
    return {"Сохранить", accent_color()};
}

}  // namespace kestrava
