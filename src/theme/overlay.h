// The dimming backdrop drawn behind the settings window, the source picker and
// every modal dialog.
#pragma once

namespace kestrava {

// Covers the whole display with black at alpha 165, above the pages and below the
// window drawn after it in the same pass, and keeps the pages from being hovered
// or clicked. True in the pass in which a primary click (press and release) on
// the backdrop itself ends.
bool modal_backdrop();

}  // namespace kestrava
