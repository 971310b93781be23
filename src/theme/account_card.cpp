/*
 * Draws the option through the shared radio_option, fixing the colour argument to palette colour
 * 13.
 */
#include "theme/account_card.h"

#include "theme/menu_pieces.h"
#include "theme/palette.h"

namespace kestrava {

bool account_card(bool selected, std::string_view label) {
    return radio_option(selected, label, theme_color(13));
}

}  // namespace kestrava
